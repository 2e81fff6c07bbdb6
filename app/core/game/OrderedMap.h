#pragma once
// A small map that keeps insertion order (catalog order, choice order). Lookups
// are linear: these maps hold tens of entries, not thousands.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qx {

template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = typename std::vector<value_type>::iterator;

    const V* find(const K& key) const {
        for (const auto& kv : items_)
            if (kv.first == key) return &kv.second;
        return nullptr;
    }
    V* find(const K& key) {
        for (auto& kv : items_)
            if (kv.first == key) return &kv.second;
        return nullptr;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }
    const V& at(const K& key) const {
        if (const V* v = find(key)) return *v;
        throw std::out_of_range("OrderedMap::at");
    }

    // Adds at the end; an existing key keeps its value and place (false).
    bool insert(K key, V value) {
        if (contains(key)) return false;
        items_.emplace_back(std::move(key), std::move(value));
        return true;
    }
    // The value of key, added at the end (default-made) when absent.
    V& operator[](const K& key) {
        if (V* v = find(key)) return *v;
        items_.emplace_back(key, V{});
        return items_.back().second;
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& kv : items_) out.push_back(kv.first);
        return out;
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.items_ == b.items_; }

private:
    std::vector<value_type> items_;
};

}  // namespace qx
