#pragma once
// Notify calls to the notification service of one bus connection, each body written the way that
// service reads it. Whether the service reads body markup is its answer to GetCapabilities, asked
// without waiting, once per service: the answer is kept for the unique bus name that gave it and
// forgotten when NameOwnerChanged says another program has taken the service's name. Until the
// answer is known, notifications wait in order and go out together once it is; a service that does
// not answer within the capability timeout (or cannot answer) gets them as a markup reader would.

#include <gio/gio.h>

#include <chrono>
#include <memory>

#include "desktop_notify/notify_call.h"

namespace quillmore::desktop_notify {

// Long enough for a service that is being started on demand, short enough that a service that
// never answers holds notifications back for a moment only.
inline constexpr std::chrono::milliseconds kCapabilityTimeout{3000};

class Sender {
 public:
  // Used on the calling thread only; its answers and signals arrive in that thread's
  // thread-default main context, which must run.
  explicit Sender(GDBusConnection* connection, std::chrono::milliseconds capability_timeout = kCapabilityTimeout);
  // Notifications still waiting for the service's capabilities end with an error.
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Sends the Notify call once the service's kind is known (at once when it is) and returns at
  // once; `answered` runs as send_notify's does, or with an error when the sender goes first.
  void send(Notification notification, Answered answered);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillmore::desktop_notify
