#pragma once
// Owning handles for GLib values, the one set used throughout the shell and the tray, so no
// handler has a manual unref path. The header needs no GLib headers: public shell headers may
// hold GTK objects without passing GTK on to their users.

#include <memory>
#include <string>
#include <utility>

// GLib's own declarations, repeated so that users of this header need no toolkit headers.
typedef struct _GError GError;      // NOLINT(bugprone-reserved-identifier,modernize-use-using)
typedef struct _GVariant GVariant;  // NOLINT(bugprone-reserved-identifier,modernize-use-using)
typedef struct _GBytes GBytes;      // NOLINT(bugprone-reserved-identifier,modernize-use-using)

namespace lumiscribe::shell {

namespace detail {
void object_ref(void* object);
void object_ref_sink(void* object);
void object_unref(void* object);
}  // namespace detail

// A counted reference to a GObject; copies share the object.
template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller already owns (a "transfer full" result).
  static GRef adopt(T* object) { return GRef(object); }
  // Adds a reference of its own, sinking a floating one (fresh widgets).
  static GRef sink(T* object) {
    if (object != nullptr) detail::object_ref_sink(object);
    return GRef(object);
  }
  // Adds a reference of its own.
  static GRef ref(T* object) {
    if (object != nullptr) detail::object_ref(object);
    return GRef(object);
  }

  GRef(const GRef& other) : object_(other.object_) {
    if (object_ != nullptr) detail::object_ref(object_);
  }
  GRef& operator=(const GRef& other) {
    if (this != &other) GRef(other).swap(*this);
    return *this;
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    GRef(std::move(other)).swap(*this);
    return *this;
  }
  ~GRef() {
    if (object_ != nullptr) detail::object_unref(object_);
  }

  [[nodiscard]] T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void swap(GRef& other) noexcept { std::swap(object_, other.object_); }

 private:
  explicit GRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

struct GErrorFree {
  void operator()(GError* error) const;
};
struct GFree {
  void operator()(void* memory) const;
};
struct GVariantUnref {
  void operator()(GVariant* variant) const;
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const;
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<char, GFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// The error's message (freeing the error), or "unknown error" for none.
std::string take_error_message(GError* error);

}  // namespace lumiscribe::shell
