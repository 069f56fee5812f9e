// Native objects the page holds by number (a resource id, "rid").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "desktop/random_id.h"

namespace desktop {

// A registry of resources by id; any thread. An id is a random odd number below 2^53 (exact in the
// page's numbers) that the registry does not hold yet, so ids of different registries don't meet.
// An object stays alive while the registry or a caller holds it, so closing an id another thread is
// using only ends the id.
class Resources {
 public:
  Resources() = default;
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  template <class T>
  std::uint64_t allocate(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    std::uint64_t rid;
    do rid = (random_engine()() & ((std::uint64_t{1} << 53) - 1)) | 1;
    while (entries_.count(rid));
    entries_.emplace(rid, Entry{std::move(object), &typeid(T)});
    return rid;
  }

  // The object under rid; null when the id is closed, unknown or holds another type.
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    return it == entries_.end() ? nullptr : cast<T>(it->second);
  }

  // Closes rid and hands back its object (null, and nothing closed, as get answers null).
  template <class T>
  std::shared_ptr<T> take(std::uint64_t rid) {
    std::shared_ptr<T> object;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(rid);
      if (it == entries_.end() || !(object = cast<T>(it->second))) return nullptr;
      entries_.erase(it);
    }
    return object;
  }

  // Closes rid, whatever it holds; false when it was not open. The object is released outside the
  // registry's lock.
  bool close(std::uint64_t rid) {
    std::shared_ptr<const void> object;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(rid);
      if (it == entries_.end()) return false;
      object = std::move(it->second.object);
      entries_.erase(it);
    }
    return true;
  }

  // The id that holds object, or 0.
  template <class T>
  std::uint64_t find(const std::shared_ptr<T>& object) const {
    std::lock_guard lock(mutex_);
    for (const auto& [rid, entry] : entries_)
      if (entry.object == object) return rid;
    return 0;
  }

  // The first id holding a T that pred accepts, or 0; pred runs under the registry's lock.
  template <class T, class Pred>
  std::uint64_t find_if(Pred pred) const {
    std::lock_guard lock(mutex_);
    for (const auto& [rid, entry] : entries_)
      if (auto object = cast<T>(entry); object && pred(*object)) return rid;
    return 0;
  }

  // Closes every id that holds a T and hands back their objects.
  template <class T>
  std::vector<std::shared_ptr<T>> take_all() {
    std::vector<std::shared_ptr<T>> out;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (auto object = cast<T>(it->second)) {
        out.push_back(std::move(object));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

 private:
  struct Entry {
    std::shared_ptr<const void> object;
    const std::type_info* type;
  };
  template <class T>
  static std::shared_ptr<T> cast(const Entry& e) {
    if (*e.type != typeid(T)) return nullptr;
    return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(e.object));
  }

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
};

// RGBA pixels the page holds as a resource (a menu item's or a tray icon's image).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// The framework's own registry: images, menus and menu items, and whatever else a plug-in keeps
// there. "plugin:resources|close" closes its ids first.
inline Resources& resources() {
  static auto* registry = new Resources;  // lives as long as the process
  return *registry;
}

}  // namespace desktop
