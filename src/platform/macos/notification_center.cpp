/*
 * Models the notification centre in process. Each public call records what was asked under mutex_
 * and passes its completion to complete, which either queues it on Queue's single worker thread or
 * keeps it in held_ for run_held_completions. A settings source or a delivery, once set, replaces
 * the answers tests set: the source runs on the queue thread, and the delivery reports back later
 * from any thread. present and click call the delegate through msg_send on the caller's thread.
 * drain waits for the queue to be idle, and reset drains it before clearing state.
 */
#include "platform/macos/notification_center.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/macos/notification_service.h"

namespace quillmore::platform::macos {

namespace {
// As many requests as the desktop's notification service remembers shown notifications.
constexpr std::size_t kKeptRequests = 1000;
}  // namespace

// The system's completion queue: one thread that runs completions in order.
struct UNUserNotificationCenter::Queue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  // Stays true while a task runs unlocked, so drain cannot return between the pop and the end of
  // the task.
  bool running = false;
  bool stopping = false;
  std::thread thread;

  Queue() {
    thread = std::thread([this] {
      std::unique_lock lock(mutex);
      while (true) {
        // Wakes for work or for shutdown; it returns only once tasks is empty, so tasks still
        // queued at shutdown run first.
        cv.wait(lock, [&] { return stopping || !tasks.empty(); });
        if (tasks.empty()) return;
        auto task = std::move(tasks.front());
        tasks.pop_front();
        running = true;
        // Runs the task unlocked, so a completion can push further completions without deadlock.
        lock.unlock();
        task();
        lock.lock();
        running = false;
        // notify_all, because drain callers and the worker wait on the same condition variable for
        // different conditions.
        cv.notify_all();
      }
    });
  }

  ~Queue() {
    {
      std::lock_guard lock(mutex);
      // Set under the lock, so the worker cannot miss the wakeup between its check and its wait;
      // join then waits for every task still queued.
      stopping = true;
    }
    cv.notify_all();
    thread.join();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    cv.notify_all();
  }

  void drain() {
    std::unique_lock lock(mutex);
    // Completions pushed while this waits lengthen the wait; held completions live outside the
    // queue and are not waited for.
    cv.wait(lock, [&] { return tasks.empty() && !running; });
  }
};

UNUserNotificationCenter& UNUserNotificationCenter::current() {
  // Never destroyed: completions may still run while the process ends.
  static auto* center = [] {
    auto* made = new UNUserNotificationCenter();
    // Attached inside the one-time initializer, so no caller of current() sees the centre before
    // it is backed.
    attach_notification_service(*made);
    return made;
  }();
  return *center;
}

UNUserNotificationCenter::UNUserNotificationCenter() : queue_(std::make_unique<Queue>()) {}

UNUserNotificationCenter::~UNUserNotificationCenter() = default;

void UNUserNotificationCenter::set_delegate(Id delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

Id UNUserNotificationCenter::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void UNUserNotificationCenter::complete(std::function<void()> completion) {
  {
    std::lock_guard lock(mutex_);
    // The mode is read when the completion is handed over, so changing it later does not move
    // completions already queued or held.
    if (mode_ == CompletionMode::held) {
      held_.push_back(std::move(completion));
      return;
    }
  }
  queue_->push(std::move(completion));
}

void UNUserNotificationCenter::get_notification_settings(std::function<void(NotificationSettings)> completion) {
  NotificationSettings settings;
  std::shared_ptr<NotificationSettingsSource> source;
  {
    std::lock_guard lock(mutex_);
    // Counted and copied under the lock; a source is read only when the completion runs, so its
    // answer is the one current at that time.
    ++settings_queries_;
    settings = settings_;
    source = settings_source_;
  }
  complete([completion = std::move(completion), settings, source] {
    if (completion) completion(source ? source->read() : settings);
  });
}

// Test-set settings move from not_determined to the set answer here. With a source, the completion
// gets the source's authorize result and never the set error.
void UNUserNotificationCenter::request_authorization(unsigned options,
                                                     std::function<void(bool, std::optional<NSError>)> completion) {
  bool granted;
  std::optional<NSError> error;
  std::shared_ptr<NotificationSettingsSource> source;
  {
    std::lock_guard lock(mutex_);
    source = settings_source_;
    granted = grant_;
    error = authorization_error_;
    // The user has now been asked: the settings follow the answer.
    if (settings_.authorization_status == AuthorizationStatus::not_determined) {
      settings_.authorization_status = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    }
  }
  if (source) {
    complete([completion = std::move(completion), source] {
      if (completion) completion(source->authorize(), std::nullopt);
    });
  } else {
    complete([completion = std::move(completion), granted, error] {
      if (completion) completion(granted, error);
    });
  }
  // Counted only once its answer is queued, so that whoever sees the request and then drains the
  // queue has seen the answer too.
  std::lock_guard lock(mutex_);
  authorization_requests_.push_back(options);
}

void UNUserNotificationCenter::add_notification_request(NotificationRequest request,
                                                        std::function<void(std::optional<NSError>)> completion) {
  std::optional<NSError> error;
  std::shared_ptr<NotificationDelivery> delivery;
  {
    std::lock_guard lock(mutex_);
    error = add_error_;
    if (!error) {
      // Only accepted requests are recorded; a set add error skips both recording and delivery.
      requests_.push_back(request);
      // A process that posts for weeks must not keep every request: the oldest goes first. Posting
      // is rare enough that moving the rest up costs nothing worth a different container.
      if (requests_.size() > kKeptRequests) requests_.erase(requests_.begin());
      delivery = delivery_;
    }
  }
  if (delivery) {
    // The verdict may arrive on any thread and goes back through complete, so the caller's
    // completion still runs on the queue or is held.
    delivery->deliver(request, [this, completion = std::move(completion)](std::optional<NSError> verdict) mutable {
      complete([completion = std::move(completion), verdict = std::move(verdict)] {
        if (completion) completion(verdict);
      });
    });
    return;
  }
  // Without a delivery, the completion gets the set error, or nullopt for success.
  complete([completion = std::move(completion), error] {
    if (completion) completion(error);
  });
}

void UNUserNotificationCenter::set_settings(NotificationSettings settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
}

NotificationSettings UNUserNotificationCenter::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void UNUserNotificationCenter::set_authorization_answer(bool granted, std::optional<NSError> error) {
  std::lock_guard lock(mutex_);
  grant_ = granted;
  authorization_error_ = std::move(error);
}

void UNUserNotificationCenter::set_add_error(std::optional<NSError> error) {
  std::lock_guard lock(mutex_);
  add_error_ = std::move(error);
}

void UNUserNotificationCenter::set_delivery(std::shared_ptr<NotificationDelivery> delivery) {
  std::lock_guard lock(mutex_);
  delivery_ = std::move(delivery);
}

void UNUserNotificationCenter::set_settings_source(std::shared_ptr<NotificationSettingsSource> source) {
  std::lock_guard lock(mutex_);
  settings_source_ = std::move(source);
}

void UNUserNotificationCenter::set_completion_mode(CompletionMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

std::size_t UNUserNotificationCenter::run_held_completions() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and then run unlocked on the caller's thread; completions handed
    // over while they run wait for the next call.
    held.swap(held_);
  }
  for (auto& completion : held) completion();
  return held.size();
}

void UNUserNotificationCenter::drain() { queue_->drain(); }

std::vector<NotificationRequest> UNUserNotificationCenter::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<unsigned> UNUserNotificationCenter::authorization_requests() const {
  std::lock_guard lock(mutex_);
  return authorization_requests_;
}

std::size_t UNUserNotificationCenter::settings_queries() const {
  std::lock_guard lock(mutex_);
  return settings_queries_;
}

std::optional<unsigned> UNUserNotificationCenter::present(const NotificationRequest& request) {
  Id delegate = this->delegate();
  // Shared, so the completion may outlive this call; options stays nullopt unless the delegate
  // calls it before msg_send returns.
  auto options = std::make_shared<std::optional<unsigned>>();
  std::function<void(unsigned)> completion = [options](unsigned value) { *options = value; };
  auto sent = msg_send(delegate, kWillPresentSelector, {Value(this), Value(UNNotification{request}), Value(completion)});
  if (!sent) return std::nullopt;
  return *options;
}

bool UNUserNotificationCenter::click(const NotificationRequest& request) {
  Id delegate = this->delegate();
  auto completed = std::make_shared<bool>(false);
  std::function<void()> completion = [completed] { *completed = true; };
  auto sent = msg_send(delegate, kDidReceiveSelector,
                       {Value(this), Value(UNNotificationResponse{UNNotification{request}}), Value(completion)});
  // Only a completion called during the delegate's method counts; a call made later, from
  // elsewhere, is not seen here.
  return sent && *completed;
}

void UNUserNotificationCenter::reset() {
  // Drained first, so no completion already queued runs against the cleared state; held
  // completions are dropped, not run.
  queue_->drain();
  std::lock_guard lock(mutex_);
  delegate_.reset();
  settings_ = NotificationSettings{};
  grant_ = true;
  authorization_error_.reset();
  add_error_.reset();
  mode_ = CompletionMode::queue_thread;
  held_.clear();
  requests_.clear();
  authorization_requests_.clear();
  settings_queries_ = 0;
  settings_source_.reset();
}

}  // namespace quillmore::platform::macos
