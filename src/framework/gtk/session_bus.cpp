/*
 * Hands out GIO's shared session-bus connection, asked for once without blocking and then held.
 * with_connection calls back at once when the connection is there; otherwise it queues the
 * callback and starts at most one g_bus_get, whose on_connected runs the whole queue with the
 * connection or the reason there is none. connect_now can make the connection first, blocking, and
 * a later asynchronous answer then keeps the existing one.
 */
#include "framework/gtk/session_bus.h"

#include <utility>

namespace quillmore::framework::gtk {

SessionBus::~SessionBus() {
  // The answer still comes, as cancelled, and then touches nothing of this.
  if (connecting_) g_cancellable_cancel(connecting_.get());
}

void SessionBus::with_connection(Use use) {
  if (connection_) {
    use(connection_.get(), {});
    return;
  }
  if (!session_bus_present()) {
    use(nullptr, "no session bus");
    return;
  }
  waiting_.push_back(std::move(use));
  if (connecting_) return;
  connecting_.reset(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, connecting_.get(), on_connected, this);
}

void SessionBus::connect_now() {
  if (connection_ || !session_bus_present()) return;
  ErrorPtr error;
  // Where a request is under way, this waits for the same connection.
  connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
}

void SessionBus::on_connected(GObject*, GAsyncResult* result, gpointer data) {
  ErrorPtr error;
  GObjectPtr<GDBusConnection> connection(g_bus_get_finish(result, error.out()));
  // Only the destructor cancels, so a cancelled answer means `self` is gone and must not be
  // touched.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<SessionBus*>(data);
  self->connecting_.reset();
  // A connection made meanwhile by connect_now is kept.
  if (!self->connection_) self->connection_ = std::move(connection);
  std::string failure = self->connection_ ? std::string() : std::string(error ? error->message : "no session bus");
  // The queue is emptied before it runs, so a callback that calls with_connection again does not
  // change the loop.
  auto waiting = std::exchange(self->waiting_, {});
  for (auto& use : waiting) use(self->connection_.get(), failure);
}

}  // namespace quillmore::framework::gtk
