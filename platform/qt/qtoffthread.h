// Work that may block as long as a file system does (a folder on a stalled network mount), done
// on a thread of its own so that the window's thread never waits for it.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pm {

// Runs work on detached threads and hands each result to the receiver, on the receiver's thread.
// A result that arrives once this is destroyed is dropped: a member of the receiver, it is
// destroyed before the receiver is, and from then on nothing is posted to it. Made, used and
// destroyed on the receiver's thread.
class OffThreadReplies {
  public:
    explicit OffThreadReplies(QObject* receiver) : mailbox_(std::make_shared<Mailbox>())
    {
        mailbox_->receiver = receiver;
    }
    OffThreadReplies(const OffThreadReplies&) = delete;
    OffThreadReplies& operator=(const OffThreadReplies&) = delete;
    ~OffThreadReplies()
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->receiver = nullptr;
    }

    // Calls work() on a thread of its own, then reply(result) on the receiver's thread unless
    // this is gone by then. Returns false, having called neither, when the system cannot start
    // a thread.
    template <typename Work, typename Reply>
    bool Run(Work work, Reply reply)
    {
        try {
            std::thread([mailbox = mailbox_, work = std::move(work),
                         reply = std::move(reply)]() mutable {
                auto result = work();
                // Held while posting, so that the receiver cannot be destroyed in between.
                const std::lock_guard lock(mailbox->mutex);
                if (mailbox->receiver != nullptr) {
                    QMetaObject::invokeMethod(
                        mailbox->receiver,
                        [reply = std::move(reply), result = std::move(result)]() mutable {
                            reply(std::move(result));
                        },
                        Qt::QueuedConnection);
                }
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

  private:
    struct Mailbox {
        std::mutex mutex;
        QObject* receiver = nullptr; // null once the receiver takes no more results
    };
    std::shared_ptr<Mailbox> mailbox_; // shared with every thread still working
};

} // namespace pm
