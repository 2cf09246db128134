// A small HTTP/1.1 server on 127.0.0.1 for loader tests and benchmarks: it
// listens on a free port, answers each connection on a thread of its own
// with what the test's handler returns, and records every request. One
// request per connection (it always closes).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorla::testing {

struct HttpRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (ASCII case ignored), or "".
    std::string Header(const std::string& name) const {
        // The sizes are compared first because this form of std::equal reads as many characters of
        // `name` as `n` has.
        for (const auto& [n, v] : headers)
            if (n.size() == name.size() &&
                std::equal(n.begin(), n.end(), name.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return v;
        return "";
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/x-tembrinet-vorla";  // "" sends none
    std::string body;
    bool withLength = true;  // a Content-Length header; else the close ends the body
    std::string location;    // a Location header when not empty
    // Send this many bytes of the body, then nothing until the server stops
    // (or, when `resume` is set, until it returns true: then the rest).
    long stallAfter = -1;
    // Called on the connection's thread about every 5 ms, so whatever it reads must be fit for
    // sharing between threads.
    std::function<bool()> resume;
};

// One thread accepts, and each connection gets another. `lock_` guards `requests_` and
// `connections_`; the stop flag and the busy count are atomics. The handler runs without the lock,
// possibly for several connections at once, so state it shares with the test needs its own
// protection.
class HttpTestServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Port 0 leaves the choice to the system, so the real port is read back with getsockname after
    // bind. The accepting thread starts last because it uses the listener at once.
    explicit HttpTestServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // the system picks a free port
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 64);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~HttpTestServer() { Stop(); }

    // The exchange lets only the first call do the work, so the destructor does nothing after an
    // earlier Stop. The acceptor is joined before the listener closes, because it polls that
    // descriptor, and before the threads are walked, because it adds to them.
    void Stop() {
        if (stopping_.exchange(true)) return;
        acceptor_.join();
        close(listener_);
        std::lock_guard<std::mutex> hold(lock_);
        for (std::thread& t : connections_)
            t.join();
        connections_.clear();
    }

    int port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy, so the caller can walk it while connections still add requests.
    std::vector<HttpRequest> Requests() const {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    // Connections whose answer is being sent or still waits.
    int Busy() const { return busy_.load(); }

  private:
    void AcceptLoop() {
        while (!stopping_) {
            pollfd p = {listener_, POLLIN, 0};
            // poll gives up after 20 ms so that the loop notices `stopping_` even when nobody
            // connects.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            busy_++;
            std::lock_guard<std::mutex> hold(lock_);
            connections_.emplace_back([this, fd] {
                Serve(fd);
                close(fd);
                busy_--;
            });
        }
    }

    // Returns false when the peer closes or recv fails before the headers and the announced body
    // are complete; Serve then drops the connection without recording it.
    bool ReadRequest(int fd, HttpRequest& request) {
        std::string data;
        char buffer[4096];
        size_t headerEnd = std::string::npos;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
        }
        const std::string head = data.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4.
        const size_t space1 = first.find(' ');
        const size_t space2 = first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        request.path = first.substr(space1 + 1, space2 - space1 - 1);
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(
                lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t value = colon + 1;
                while (value < line.size() && line[value] == ' ')
                    value++;
                request.headers.emplace_back(line.substr(0, colon), line.substr(value));
            }
            lineEnd = next;
        }
        // The last recv may have brought the start of the body along. Without a Content-Length
        // header strtoul gets "" and gives 0, so nothing more is read.
        request.body = data.substr(headerEnd + 4);
        const size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
        while (request.body.size() < length) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            request.body.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
    // turns a peer that hung up into an error instead of a SIGPIPE. Stopping with bytes left gives
    // false.
    bool SendAll(int fd, const char* data, size_t size) {
        while (size > 0 && !stopping_) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return size == 0;
    }

    void Serve(int fd) {
        HttpRequest request;
        if (!ReadRequest(fd, request)) return;
        {
            // Recorded before the answer is made, so a test that has its answer also finds the
            // request in Requests.
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
        }
        const HttpResponse r = handler_(request);
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " Status\r\n";
        if (!r.contentType.empty()) head += "Content-Type: " + r.contentType + "\r\n";
        if (r.withLength) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!SendAll(fd, head.data(), head.size())) return;
        // With stallAfter 100 and a body of 5000, 100 bytes go out now and 4900 wait. With -1, or
        // a value not below the body's size, the whole body goes out.
        const size_t sent = r.stallAfter >= 0 && static_cast<size_t>(r.stallAfter) < r.body.size()
                                ? static_cast<size_t>(r.stallAfter)
                                : r.body.size();
        if (!SendAll(fd, r.body.data(), sent)) return;
        if (sent < r.body.size()) {
            // Without `resume` only Stop ends this wait, and SendAll then returns false without
            // sending the rest.
            while (!stopping_ && !(r.resume && r.resume()))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!SendAll(fd, r.body.data() + sent, r.body.size() - sent)) return;
        }
        // Ends the stream, which is how a client finds the end of a body sent without a length.
        shutdown(fd, SHUT_WR);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> busy_{0};
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::vector<std::thread> connections_;
    std::vector<HttpRequest> requests_;
};

}  // namespace vorla::testing
