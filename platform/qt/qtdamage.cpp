// Coalescing of surface damage into at most one presentation a frame.
#include "qtdamage.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace pm {

namespace {

// Damage is presented at most once in this time, about a screen refresh.
constexpr std::chrono::milliseconds kFrame{16};

RECTL Union(const RECTL& a, const RECTL& b)
{
    return RECTL{std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom),
                 std::max(a.xRight, b.xRight), std::max(a.yTop, b.yTop)};
}

} // namespace

void DamageQueue::Start(Present present)
{
    std::lock_guard lock(mutex_);
    present_ = std::move(present);
    receiver_ = new QObject;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, receiver_);
    QObject::connect(notifier, &QSocketNotifier::activated, receiver_, [this] {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        Schedule();
    });
    timer_ = new QTimer(receiver_);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, receiver_, [this] { Tick(); });
}

void DamageQueue::Stop()
{
    std::lock_guard lock(mutex_);
    delete receiver_; // and its timer and notifier
    receiver_ = nullptr;
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    timer_ = nullptr;
    told_ = false;
    damage_.clear();
    present_ = nullptr;
}

void DamageQueue::Add(HWND hwndClient, const RECTL& rcl)
{
    if (rcl.xRight <= rcl.xLeft || rcl.yTop <= rcl.yBottom) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) {
        return;
    }
    const auto [entry, added] = damage_.try_emplace(hwndClient, rcl);
    if (!added) {
        entry->second = Union(entry->second, rcl);
    }
    if (!told_) {
        told_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

// Presents the damage at once when the last presentation is a frame ago or longer; otherwise
// lets the timer present it then. Damage that comes meanwhile joins what waits.
void DamageQueue::Schedule()
{
    {
        std::lock_guard lock(mutex_);
        if (!told_) {
            return; // a tick has presented it already
        }
    }
    const auto since = std::chrono::steady_clock::now() - lastFlush_;
    if (since >= kFrame) {
        Tick();
        return;
    }
    if (!timer_->isActive()) {
        timer_->start(std::chrono::ceil<std::chrono::milliseconds>(kFrame - since));
    }
}

// Presents what has come since the last tick and waits a frame for more; a tick without damage
// ends the ticking.
void DamageQueue::Tick()
{
    std::unordered_map<HWND, RECTL> damage;
    {
        std::lock_guard lock(mutex_);
        if (damage_.empty()) {
            told_ = false;
            return;
        }
        damage.swap(damage_);
    }
    lastFlush_ = std::chrono::steady_clock::now();
    timer_->start(kFrame);
    for (const auto& [hwnd, rcl] : damage) {
        present_(hwnd, rcl);
    }
}

} // namespace pm
