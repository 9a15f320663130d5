// The copies of the program that run at once for one person on one display, counted so that a
// copy started while another runs can place its windows where they hide nothing of the other's.
#pragma once

#include <string>

namespace pm {

// This copy's place among the running copies: 0 for the first, 1 for one started while that one
// runs, and so on; a place is free again once its copy has ended, however it ended. It is held
// through a lock on a file of its own, which the process keeps open for as long as it holds the
// place.
class CopySlot {
  public:
    CopySlot() = default;
    CopySlot(const CopySlot&) = delete;
    CopySlot& operator=(const CopySlot&) = delete;
    CopySlot(CopySlot&& other) noexcept;
    CopySlot& operator=(CopySlot&& other) noexcept;
    ~CopySlot();

    // The lowest free place among the copies that share name, in the person's runtime folder
    // (XDG_RUNTIME_DIR). Place 0, holding nothing, when name is empty or the folder is not there
    // or not the person's own (it must belong to them and let nobody else in).
    static CopySlot Take(const std::string& name);
    // The same in the given folder.
    static CopySlot TakeIn(const std::string& folder, const std::string& name);

    int Index() const { return index_; }

  private:
    CopySlot(int index, int fd) : index_(index), fd_(fd) {}

    int index_ = 0;
    int fd_ = -1;
};

// The name that copies of this program on this display share: the program's and the display's,
// with every character but letters, digits, '.', '-' and '_' replaced. Empty on a platform whose
// windows no other copy sees (offscreen). GUI thread, once the application exists.
std::string DisplayCopyName();

} // namespace pm
