// HTTPS against a server whose certificate nobody vouches for: the loader
// refuses it, with a failure of its own kind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/loader.h"
#include "tests/platform/self_signed_certificate.h"

namespace vorla {
namespace {

// Accepts connections on 127.0.0.1 and offers the self-signed certificate;
// the client is expected to hang up during the handshake.
class TlsTestServer {
  public:
    // Loads the certificate and key from memory, then listens on a port the system picks, since
    // `address` starts as zeros and its port is left so. The thread starts last because Serve uses
    // both the context and the listener.
    TlsTestServer() {
        context_ = SSL_CTX_new(TLS_server_method());
        // A length of -1 makes OpenSSL take the text up to its terminating zero.
        BIO* certBio = BIO_new_mem_buf(testing::kSelfSignedCertificate, -1);
        BIO* keyBio = BIO_new_mem_buf(testing::kSelfSignedKey, -1);
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(context_, cert);
        SSL_CTX_use_PrivateKey(context_, key);
        // The context holds references of its own to the certificate and key, so these can be
        // released here.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);

        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The thread is joined before the listener is closed and the context freed, because Serve uses
    // both until it returns.
    ~TlsTestServer() {
        stopping_ = true;
        thread_.join();
        close(listener_);
        SSL_CTX_free(context_);
    }
    int port() const { return port_; }
    int handshakes() const { return handshakes_; }
    // The constructor checks none of its OpenSSL calls, so a test asks here first whether the key
    // was loaded and matches the certificate.
    bool loaded() const { return context_ && SSL_CTX_check_private_key(context_) == 1; }

  private:
    // Serves one connection at a time on the single thread. The poll of 20 ms lets it notice
    // `stopping_` when nobody connects.
    void Serve() {
        while (!stopping_) {
            pollfd p = {listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            // Counted before the handshake, so a client that refuses the certificate is counted
            // too.
            handshakes_++;
            // Reached only if the client accepts the certificate. The reply is a complete movie
            // answer of 2 bytes, so a loader that did not refuse would report success and data,
            // and the test would fail clearly.
            if (SSL_accept(ssl) == 1) {
                const char reply[] =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/x-tembrinet-vorla\r\n"
                    "Content-Length: 2\r\nConnection: close\r\n\r\nhi";
                // The 1 taken off leaves out the string's terminating zero.
                SSL_write(ssl, reply, sizeof reply - 1);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open.
            close(fd);
        }
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

TEST(LoaderTlsTest, ASelfSignedCertificateIsRefused) {
    TlsTestServer server;
    ASSERT_TRUE(server.loaded());
    // Only the queue is given a value below; the other members keep their defaults.
    struct State {
        LoaderQueue* queue;
        int done = 0;
        uint32_t bytes = 0;
        LoadResult result;
    } state{LoaderQueueCreate()};
    LoaderClient client;
    client.context = &state;
    client.post = [](void* c, LoaderMessage* m) {
        LoaderQueuePost(static_cast<State*>(c)->queue, m);
    };
    client.data = [](void* c, LoadId, void*, const uint8_t*, uint32_t n) {
        static_cast<State*>(c)->bytes += n;
    };
    client.done = [](void* c, LoadId, void*, const LoadResult& r) {
        static_cast<State*>(c)->done++;
        static_cast<State*>(c)->result = r;
    };
    Loader* loader = LoaderCreate(client);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/movie.vxm";
    LoadRequest request;
    request.url = url.c_str();
    ASSERT_NE(LoaderStart(*loader, request), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the one `done` and gives up after 20 s, so a loader that never reports fails the
    // check below instead of hanging the test.
    while (state.done == 0 && std::chrono::steady_clock::now() < end) {
        LoaderQueueWait(*state.queue, 50);
        LoaderQueueDrain(*state.queue, *loader);
    }
    // Both are destroyed before the checks, so an ASSERT that leaves early leaks nothing. The
    // loader goes first because it posts to the queue.
    LoaderDestroy(loader);
    LoaderQueueDestroy(state.queue);

    // Shows that the loader did reach the server, so the failure comes from the certificate and
    // not from a missing connection. More than one attempt is allowed.
    EXPECT_GE(server.handshakes(), 1);
    ASSERT_EQ(state.done, 1);
    EXPECT_EQ(state.bytes, 0u);
    EXPECT_EQ(state.result.outcome, LoadOutcome::kFailed);
    EXPECT_EQ(state.result.failure, LoadFailure::kCertificate);
    char reason[320];
    LoadFailureReason(state.result, reason, sizeof reason);
    // rfind with position 0 can match only at the start, so this is a test for the prefix; the
    // whole reason is printed if it fails.
    EXPECT_EQ(std::string(reason).rfind("certificate verification failed", 0), 0u) << reason;
}

}  // namespace
}  // namespace vorla
