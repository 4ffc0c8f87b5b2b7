/*
 * An object carries its own count, which starts at one for whoever created it. RefPtr takes that
 * first reference over through Adopt, which MakeRef does straight after new, adds one per copy and
 * gives one back when destroyed. The Release that brings the count to zero deletes the object, so
 * it must live on the heap.
 */
#pragma once
// Reference-counted objects of the software graphics layers, held through RefPtr.
#include <atomic>
#include <cstdint>
#include <utility>

namespace vaxo::platform {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    std::uint32_t AddRef() { return ++count_; }
    std::uint32_t Release() {
        const std::uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Protected, so outside code cannot delete an object past its count.
    virtual ~RefCounted() = default;

private:
    std::atomic<std::uint32_t> count_{1};
};

// Owns one reference; creation hands out objects whose first reference it adopts.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    static RefPtr Adopt(T* p) {
        RefPtr r;
        r.p_ = p;
        return r;
    }
    // For a raw pointer whose reference belongs to someone else; Adopt there would release a
    // reference never taken.
    static RefPtr Share(T* p) {
        if (p) p->AddRef();
        return Adopt(p);
    }
    RefPtr(const RefPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    RefPtr(const RefPtr<U>& o) : p_(o.get()) {
        if (p_) p_->AddRef();
    }
    // Taking the argument by value makes self-assignment harmless: the old pointer is released
    // when `o` dies, after the swap.
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~RefPtr() {
        if (p_) p_->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { *this = RefPtr(); }
    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
RefPtr<T> MakeRef(Args&&... args) {
    return RefPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace vaxo::platform
