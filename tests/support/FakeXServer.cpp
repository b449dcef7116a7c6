#include "FakeXServer.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace balmot_test {

namespace {

// Bytes of an X reply in the client's byte order.
class Reply {
 public:
  explicit Reply(bool bigEndian) : bigEndian_(bigEndian) {}
  void card8(unsigned value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
  void card16(unsigned value) {
    const std::uint8_t high = static_cast<std::uint8_t>(value >> 8);
    const std::uint8_t low = static_cast<std::uint8_t>(value);
    bytes_.insert(bytes_.end(), bigEndian_ ? std::initializer_list<std::uint8_t>{high, low}
                                           : std::initializer_list<std::uint8_t>{low, high});
  }
  void card32(std::uint32_t value) {
    card16(bigEndian_ ? value >> 16 : value & 0xffff);
    card16(bigEndian_ ? value & 0xffff : value >> 16);
  }
  void text(const char* s) {
    bytes_.insert(bytes_.end(), s, s + std::strlen(s));
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  bool bigEndian_;
  std::vector<std::uint8_t> bytes_;
};

// The protocol's connection set-up replies (X11 protocol, "Connection Setup").
std::vector<std::uint8_t> refusal(bool bigEndian) {
  const std::size_t length = std::strlen(FakeXServer::kRefusal);
  Reply r(bigEndian);
  r.card8(0);  // failed
  r.card8(static_cast<unsigned>(length));
  r.card16(11);
  r.card16(0);
  r.card16(static_cast<unsigned>((length + 3) / 4));
  r.text(FakeXServer::kRefusal);
  return r.bytes();
}

std::vector<std::uint8_t> acceptance(bool bigEndian) {
  Reply r(bigEndian);
  r.card8(1);  // success
  r.card8(0);
  r.card16(11);
  r.card16(0);
  r.card16((32 + 4 + 40) / 4);  // what follows: fixed part, vendor, one screen
  r.card32(1);                  // release
  r.card32(0x00200000);         // resource id base and mask
  r.card32(0x001fffff);
  r.card32(0);      // motion buffer
  r.card16(4);      // vendor's length
  r.card16(65535);  // longest request
  r.card8(1);       // screens
  r.card8(0);       // pixmap formats
  r.card8(0);       // image byte order, bitmap bit order
  r.card8(0);
  r.card8(32);  // scan-line unit and pad
  r.card8(32);
  r.card8(8);  // key codes
  r.card8(255);
  r.card32(0);
  r.text("fake");
  r.card32(0x100);  // the screen: root, colour map, white, black
  r.card32(0x20);
  r.card32(0xffffff);
  r.card32(0);
  r.card32(0);    // input masks
  r.card16(640);  // size in pixels and millimetres
  r.card16(480);
  r.card16(170);
  r.card16(130);
  r.card16(1);  // installed colour maps
  r.card16(1);
  r.card32(0x21);  // root visual
  r.card8(0);      // backing stores, save unders, depth, depths
  r.card8(0);
  r.card8(24);
  r.card8(0);
  return r.bytes();
}

// A reply to request number sequence, 32 bytes: GetInputFocus's shape
// (focus None), which is all the display check asks.
std::vector<std::uint8_t> replyTo(bool bigEndian, unsigned sequence) {
  Reply r(bigEndian);
  r.card8(1);  // a reply
  r.card8(0);
  r.card16(sequence & 0xffff);
  for (int i = 0; i < 7; ++i) r.card32(0);  // no more words; the focus and padding
  return r.bytes();
}

void sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

FakeXServer::FakeXServer(Behaviour behaviour) : behaviour_(behaviour) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int n = 150; listener_ >= 0 && n < 250; ++n) {
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener_, 8) == 0) {
      number_ = n;
      break;
    }
  }
  if (number_ < 0 || behaviour_ == Behaviour::kNeverAnswers) return;
  if (pipe2(stop_, O_CLOEXEC) != 0) {
    number_ = -1;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

FakeXServer::~FakeXServer() {
  if (thread_.joinable()) {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
  }
  for (const int fd : {stop_[0], stop_[1], listener_}) {
    if (fd >= 0) close(fd);
  }
  for (const int fd : held_) close(fd);
}

bool FakeXServer::clientWaiting(double timeoutSeconds) const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool served = firstServed_;  // before the poll: its client was taken
    pollfd wait{listener_, POLLIN, 0};
    const bool pending = poll(&wait, 1, 50) == 1;
    if (served && pending) return true;
    if (pending) usleep(50000);  // the first client, not yet taken
  }
  return false;
}

void FakeXServer::serve() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) answer(client);
    if (client >= 0 && behaviour_ == Behaviour::kAnswersTheFirstClientOnly) {
      firstServed_ = true;
      break;
    }
  }
  // Later clients wait in the listener's backlog until the server goes.
  pollfd stop{stop_[0], POLLIN, 0};
  while (poll(&stop, 1, -1) < 0) {
  }
}

void FakeXServer::replyToRequests(int client, bool bigEndian) {
  unsigned sequence = 0;
  std::vector<std::uint8_t> pending;
  for (;;) {
    pollfd wait{client, POLLIN, 0};
    std::uint8_t bytes[512];
    const ssize_t got = poll(&wait, 1, 5000) == 1 ? recv(client, bytes, sizeof bytes, 0) : 0;
    if (got <= 0) return;  // the client has gone
    pending.insert(pending.end(), bytes, bytes + got);
    // Each request: opcode, a byte, its length in 4-byte words.
    while (pending.size() >= 4) {
      const unsigned words =
          bigEndian ? (pending[2] << 8) | pending[3] : pending[2] | (pending[3] << 8);
      const std::size_t length = std::max<std::size_t>(4, std::size_t{words} * 4);
      if (pending.size() < length) break;
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
      sendAll(client, replyTo(bigEndian, ++sequence));
    }
  }
}

void FakeXServer::answer(int client) {
  if (behaviour_ == Behaviour::kClosesAtOnce) {
    close(client);
    return;
  }
  // The client's set-up request: its first byte gives its byte order.
  std::uint8_t request[512];
  pollfd wait{client, POLLIN, 0};
  if (poll(&wait, 1, 2000) != 1 || recv(client, request, sizeof request, 0) < 12) {
    close(client);
    return;
  }
  const bool bigEndian = request[0] == 'B';
  sendAll(client, behaviour_ == Behaviour::kRefuses ? refusal(bigEndian) : acceptance(bigEndian));
  if (behaviour_ == Behaviour::kSetUpThenNothing) {
    held_.push_back(client);
  } else if (behaviour_ == Behaviour::kAnswersTheFirstClientOnly) {
    replyToRequests(client, bigEndian);
    close(client);
  } else {
    close(client);
  }
}

}  // namespace balmot_test
