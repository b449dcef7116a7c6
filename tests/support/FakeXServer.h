#ifndef BALMOT_TEST_FAKE_X_SERVER_H
#define BALMOT_TEST_FAKE_X_SERVER_H

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace balmot_test {

// An X display number on 127.0.0.1 whose listener misbehaves in one way, for
// the display check's tests.
class FakeXServer {
 public:
  enum class Behaviour {
    kNeverAnswers,      // takes connections (the kernel's backlog) and says nothing
    kClosesAtOnce,      // accepts each connection and closes it
    kRefuses,           // answers the set-up with a failure, kRefusal its reason
    kSetUpThenCloses,   // accepts the set-up (one screen), then closes
    kSetUpThenNothing,  // accepts the set-up, then never answers a request
    // The first client is served as a real server would (the set-up, a
    // reply to each request); every later one is left in the kernel's
    // backlog and never hears a word: a server that passes the programs'
    // display check and then stops answering.
    kAnswersTheFirstClientOnly
  };
  static constexpr const char* kRefusal = "No connection for this test";

  explicit FakeXServer(Behaviour behaviour);
  ~FakeXServer();
  FakeXServer(const FakeXServer&) = delete;
  FakeXServer& operator=(const FakeXServer&) = delete;
  bool ok() const { return number_ >= 0; }
  // "127.0.0.1:N", for DISPLAY.
  std::string display() const { return "127.0.0.1:" + std::to_string(number_); }
  // kAnswersTheFirstClientOnly: whether, within timeoutSeconds, the first
  // client has been served and a later one waits in the backlog (its
  // connect done, its set-up unanswered).
  bool clientWaiting(double timeoutSeconds) const;

 private:
  void serve();
  void answer(int client);
  void replyToRequests(int client, bool bigEndian);
  Behaviour behaviour_;
  int listener_ = -1;
  int number_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> firstServed_{false};
  std::vector<int> held_;  // connections kept open without an answer
  std::thread thread_;
};

}  // namespace balmot_test

#endif
