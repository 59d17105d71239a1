// queues.h - bounded hand-over between the threads of a pipeline.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace vyn::cli {

// First in, first out, at most `capacity` items; close() wakes every waiter
// and makes push fail and pop return nothing once empty (or at once when
// abandoned).
template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
    bool push(T item) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return abandoned_ || closed_ || !items_.empty(); });
        if (abandoned_ || items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        room_.notify_one();
        return item;
    }
    // No more items will come; those queued are still handed out.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
        room_.notify_all();
    }
    // Nothing more is handed out.
    void abandon() {
        std::lock_guard lock(mutex_);
        closed_ = abandoned_ = true;
        items_.clear();
        ready_.notify_all();
        room_.notify_all();
    }

private:
    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<T> items_;
    bool closed_ = false;
    bool abandoned_ = false;
};

// Items numbered 0, 1, 2, ... put in any order and taken in order; an item
// more than `window` ahead of the next one to be taken waits for room.
// Each take makes room for one index only, so it wakes only the thread
// waiting to put that one (the others would only wake to wait again, on
// cores the consumer's own threads want).
template <class T>
class ReorderBuffer {
public:
    explicit ReorderBuffer(int64_t window) : window_(window) {}
    bool put(int64_t index, T item) {
        std::unique_lock lock(mutex_);
        if (!abandoned_ && index >= next_ + window_) {
            std::condition_variable room;
            const auto waiting = waiting_.emplace(index, &room);
            room.wait(lock, [&] { return abandoned_ || index < next_ + window_; });
            waiting_.erase(waiting);
        }
        if (abandoned_) return false;
        items_.emplace(index, std::move(item));
        ready_.notify_all();
        return true;
    }
    // The next item in order; nothing when abandoned, or after `timeout`
    // (timedOut is then set).
    template <class Duration>
    std::optional<T> take(Duration timeout, bool& timedOut) {
        std::unique_lock lock(mutex_);
        timedOut = !ready_.wait_for(lock, timeout, [&] { return abandoned_ || items_.count(next_) != 0; });
        if (abandoned_ || timedOut) return std::nullopt;
        auto found = items_.find(next_);
        T item = std::move(found->second);
        items_.erase(found);
        ++next_;
        const auto [first, last] = waiting_.equal_range(next_ + window_ - 1);
        for (auto admitted = first; admitted != last; ++admitted) admitted->second->notify_one();
        return item;
    }
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        items_.clear();
        ready_.notify_all();
        for (const auto& [index, room] : waiting_) room->notify_one();
    }

private:
    int64_t window_;
    int64_t next_ = 0;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::map<int64_t, T> items_;
    // The threads waiting for room, by the index each puts.
    std::multimap<int64_t, std::condition_variable*> waiting_;
    bool abandoned_ = false;
};

} // namespace vyn::cli
