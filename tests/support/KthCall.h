#pragma once

#include <atomic>

// The k-th call of one kind, counted from the moment it is armed: what a
// test that fails each operation in turn asks before every call of that kind.
// Calls may come from the work's helper threads too.
class KthCall {
public:
    void arm(int k)
    {
        at_ = k;
        calls_ = 0;
        armed_ = true;
    }
    void disarm() { armed_ = false; }
    // Whether the k-th call came while armed.
    bool met() const { return calls_ >= at_; }
    // Counts a call; true for the k-th, which is to fail.
    bool fails() { return armed_ && ++calls_ == at_; }

private:
    int at_ = 0;
    std::atomic<int> calls_{0};
    std::atomic<bool> armed_{false};
};
