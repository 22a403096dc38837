// The object storage of the configuration: keys keep the order in which they
// were inserted (so config.json keeps its layout), and large objects carry a
// hash index beside the ordered entries.
//
// nlohmann's own ordered_map searches its entries one by one, so building an
// object of n keys costs n^2/2 key comparisons and every lookup costs n. The
// sync manifests hold one key per synced file (tens of thousands), which made
// loading such a file take most of a minute. Here objects of up to
// INDEX_FROM entries still search linearly (cheaper than hashing for the
// handful of keys most objects have); from then on the index maps each key to
// its position. The index is kept up to date on every change, never built
// lazily by a lookup, so concurrent reads of one const object stay safe.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/ordered_map.hpp>

namespace tramelo::core {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct indexed_ordered_map : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
  using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::key_compare;
  using typename Base::key_type;
  using typename Base::mapped_type;
  using typename Base::size_type;
  using typename Base::value_type;

  static constexpr std::size_t INDEX_FROM = 16;

  indexed_ordered_map() = default;
  explicit indexed_ordered_map(const Allocator& alloc) : Base(alloc) {}
  template <class It>
  indexed_ordered_map(It first, It last, const Allocator& alloc = Allocator()) : Base(alloc) {
    insert(first, last);
  }
  indexed_ordered_map(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : Base(alloc) {
    insert(init.begin(), init.end());
  }

  template <class KeyType>
  std::pair<iterator, bool> emplace(KeyType&& key, T&& t) {
    if (auto it = find(key); it != this->end()) return {it, false};
    Base::Container::emplace_back(std::forward<KeyType>(key), std::forward<T>(t));
    note_appended();
    return {std::prev(this->end()), true};
  }

  template <class KeyType>
  T& operator[](KeyType&& key) {
    return emplace(std::forward<KeyType>(key), T{}).first->second;
  }
  template <class KeyType>
  const T& operator[](KeyType&& key) const {
    return at(std::forward<KeyType>(key));
  }

  template <class KeyType>
  T& at(KeyType&& key) {
    auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class KeyType>
  const T& at(KeyType&& key) const {
    auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }

  template <class KeyType>
  iterator find(const KeyType& key) {
    return this->begin() + static_cast<std::ptrdiff_t>(position(key));
  }
  template <class KeyType>
  const_iterator find(const KeyType& key) const {
    return this->begin() + static_cast<std::ptrdiff_t>(position(key));
  }

  template <class KeyType>
  size_type count(const KeyType& key) const {
    return position(key) == this->size() ? 0 : 1;
  }

  template <class KeyType, std::enable_if_t<!std::is_same_v<std::decay_t<KeyType>, iterator> &&
                                                !std::is_same_v<std::decay_t<KeyType>, const_iterator>,
                                            int> = 0>
  size_type erase(KeyType&& key) {
    auto it = find(key);
    if (it == this->end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    auto next = Base::erase(first, last);
    rebuild_index();
    return next;
  }

  std::pair<iterator, bool> insert(value_type&& value) {
    return emplace(value.first, std::move(value.second));
  }
  std::pair<iterator, bool> insert(const value_type& value) {
    if (auto it = find(value.first); it != this->end()) return {it, false};
    Base::Container::push_back(value);
    note_appended();
    return {std::prev(this->end()), true};
  }
  template <typename InputIt, typename = typename Base::template require_input_iter<InputIt>>
  void insert(InputIt first, InputIt last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

  void clear() noexcept {
    Base::Container::clear();
    index_.clear();
  }

 private:
  // The position of `key`, or size() when it is absent.
  template <class KeyType>
  std::size_t position(const KeyType& key) const {
    if (this->size() >= INDEX_FROM) {
      const auto hit = index_.find(Key(key));
      return hit == index_.end() ? this->size() : hit->second;
    }
    const key_compare equal{};
    for (std::size_t i = 0; i < this->size(); ++i)
      if (equal(this->data()[i].first, key)) return i;
    return this->size();
  }

  void note_appended() {
    if (this->size() < INDEX_FROM) return;
    if (index_.empty()) {
      rebuild_index();
    } else {
      index_.emplace(this->back().first, this->size() - 1);
    }
  }

  void rebuild_index() {
    index_.clear();
    if (this->size() < INDEX_FROM) return;
    index_.reserve(this->size());
    for (std::size_t i = 0; i < this->size(); ++i) index_.emplace(this->data()[i].first, i);
  }

  std::unordered_map<Key, std::size_t> index_;
};

}  // namespace tramelo::core
