// A self-signed certificate and key for 127.0.0.1, made once with
//   openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
//     -days 36500 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1
// for the test that a server nobody vouches for is refused. Test use only.
#pragma once

namespace vorla::testing {

inline constexpr char kSelfSignedCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkDCCATagAwIBAgIUMyAiWox3uIBHVUzmSUxiMQg+nSUwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxODIyMjk1N1oYDzIxMjYxMTI0\n"
    "MjIyOTU3WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAASjG0gd8kMt005fko+KShFs1SqpiE09TPxQEP4Q7D2L/U5bhJkOEK71\n"
    "p9xGJhwZKCcBAG89x0q5/Ogy2cj9/qPOo2QwYjAdBgNVHQ4EFgQU0agnRClL5pg2\n"
    "qei9iOXKd0w/cHowHwYDVR0jBBgwFoAU0agnRClL5pg2qei9iOXKd0w/cHowDwYD\n"
    "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC\n"
    "IDHhlnQ1sU1jMsuMSdMn5uP8o4MHjmM2g5cla++zyoJuAiEA5su0DYQdAILIuK/n\n"
    "jdKU/ZoXBWayIGjGVQ99/QTQhp0=\n"
    "-----END CERTIFICATE-----\n"
    ;

inline constexpr char kSelfSignedKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg+4AI/Vv520PK+4D1\n"
    "v6bHqEWt3E5vMBaWPI8wg9Og3i2hRANCAASjG0gd8kMt005fko+KShFs1SqpiE09\n"
    "TPxQEP4Q7D2L/U5bhJkOEK71p9xGJhwZKCcBAG89x0q5/Ogy2cj9/qPO\n"
    "-----END PRIVATE KEY-----\n"
    ;

}  // namespace vorla::testing
