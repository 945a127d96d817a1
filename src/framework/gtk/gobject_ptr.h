#pragma once
// Owners for what GLib hands out: one reference of a GObject (or of a boxed type with its own
// unref), a GError, a g_free'd string or buffer, and one signal connection. Each releases exactly
// once, when it goes away, so that an early return cannot leak and nothing is released twice.
// A signal connection watches its object with a weak pointer, so it lives on the main thread, like
// the widgets whose signals it holds.

#include <glib-object.h>

#include <utility>

namespace quillmore::framework::gtk {

// The sole owner of one T that `Release` gives back. Taking ownership is explicit: the
// constructor adopts a reference the caller already holds (a transfer-full return), `out()` lets a
// GLib call write one in.
template <typename T, auto Release>
class Unique {
 public:
  Unique() = default;
  explicit Unique(T* owned) : ptr_(owned) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : ptr_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Unique() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Gives up ownership without releasing: for a call that takes the reference over.
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }

  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(ptr_, owned)) Release(old);
  }

  // For a GLib out-parameter: releases what is held, then lets the call store a new one.
  T** out() {
    reset();
    return &ptr_;
  }

 private:
  T* ptr_ = nullptr;
};

template <typename T>
using GObjectPtr = Unique<T, g_object_unref>;
using ErrorPtr = Unique<GError, g_error_free>;
using CharPtr = Unique<char, g_free>;
using BytesPtr = Unique<GBytes, g_bytes_unref>;
using SourcePtr = Unique<GSource, g_source_unref>;

// Takes a new reference of an object someone else owns (a transfer-none return).
template <typename T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// One signal handler on one object, disconnected when the owner goes away. The object may die
// first (a window closed by the user): a weak pointer notices, so nothing is disconnected on a
// finalised object. A handler that captures `this` lives no longer than its owner this way.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong handler) : handler_(handler) { watch(G_OBJECT(instance)); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept { take(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      take(other);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  // The handler still runs: its object lives and nobody else disconnected it.
  bool connected() const {
    return instance_ && handler_ && g_signal_handler_is_connected(instance_, handler_);
  }

  void disconnect() {
    if (connected()) g_signal_handler_disconnect(instance_, handler_);
    unwatch();
    handler_ = 0;
  }

 private:
  // The weak pointer is registered by the address of `instance_`, so a move registers anew.
  void watch(GObject* instance) {
    instance_ = instance;
    if (instance_) g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }
  void unwatch() {
    if (instance_) g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    instance_ = nullptr;
  }
  void take(SignalConnection& other) {
    GObject* instance = other.instance_;
    gulong handler = other.handler_;
    other.unwatch();
    other.handler_ = 0;
    handler_ = handler;
    watch(instance);
  }

  GObject* instance_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace quillmore::framework::gtk
