#pragma once
// One owning handle for every sd-bus and sd-event object: each kind is the
// same pointer with its own release function, so one template serves them
// all, and an sd_bus_error that frees its texts on scope exit.
//
//   BusMessage reply;
//   sd_bus_call(bus, call, 0, &error.e, reply.Put());
//   sd_bus_message_read(reply.Get(), "i", &status);
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <utility>

namespace quor::platform {

template <typename T, T* (*Unref)(T*)>
class SdHandle {
 public:
  SdHandle() = default;
  // Takes over the reference `object` holds.
  explicit SdHandle(T* object) : object_(object) {}
  ~SdHandle() { Reset(); }
  SdHandle(SdHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  SdHandle& operator=(SdHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  SdHandle(const SdHandle&) = delete;
  SdHandle& operator=(const SdHandle&) = delete;

  T* Get() const { return object_; }
  // For the out-parameter of a function that makes one: the old one goes first.
  T** Put() {
    Reset();
    return &object_;
  }
  // Hands the reference on; the handle is empty afterwards.
  T* Release() { return std::exchange(object_, nullptr); }
  void Reset() {
    if (object_ != nullptr) Unref(std::exchange(object_, nullptr));
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

using BusMessage = SdHandle<sd_bus_message, sd_bus_message_unref>;
// A bus connection that sends what it still has queued before it closes (a
// client's last calls, a reply that must reach its caller).
using FlushedBus = SdHandle<sd_bus, sd_bus_flush_close_unref>;
// A bus connection that closes at once.
using ClosedBus = SdHandle<sd_bus, sd_bus_close_unref>;
using EventSource = SdHandle<sd_event_source, sd_event_source_disable_unref>;
using EventLoopHandle = SdHandle<sd_event, sd_event_unref>;

struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&e); }
};

}  // namespace quor::platform
