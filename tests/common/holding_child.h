// Another program, played by a child process: it takes hold of something (a lock, an open file),
// tells the test whether it could, and keeps it until the test lets it go.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

class HoldingChild {
  public:
    // Forks a child that runs hold(), answers whether it held, waits to be let go and then runs
    // letGo() where one is given; it ends with status 2 when it could not talk to the test or
    // letGo() returned false.
    explicit HoldingChild(const std::function<bool()>& hold,
                          const std::function<bool()>& letGo = {})
    {
        if (pipe(toParent_) != 0 || pipe(toChild_) != 0) {
            ADD_FAILURE() << "no pipes for the child";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // The test's ends are closed, so that the child ends when the test process does.
            close(toParent_[0]);
            close(toChild_[1]);
            const char held = hold() ? 'y' : 'n';
            char word = 0;
            const bool fTold =
                write(toParent_[1], &held, 1) == 1 && read(toChild_[0], &word, 1) == 1;
            _exit(fTold && (!letGo || letGo()) ? 0 : 2);
        }
        // The child's end of its answer is closed, so that a read sees the end of a child that
        // died; the other pipe stays open at both ends, so that letting a dead child go is no
        // write to a pipe without a reader.
        Close(toParent_[1]);
        if (pid_ < 0) {
            ADD_FAILURE() << "the child could not be made";
        }
    }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;
    ~HoldingChild()
    {
        if (pid_ > 0) {
            LetGo();
        }
        for (int* pfd : {&toParent_[0], &toParent_[1], &toChild_[0], &toChild_[1]}) {
            Close(*pfd);
        }
    }

    // Waits for the child's answer: whether it holds what it took hold of.
    bool Held()
    {
        char held = 0;
        if (pid_ <= 0 || read(toParent_[0], &held, 1) != 1) {
            ADD_FAILURE() << "the child gave no answer";
            return false;
        }
        return held == 'y';
    }

    // Lets the child go and waits for its end; returns whether it ended well.
    bool LetGo()
    {
        if (pid_ <= 0) {
            return false;
        }
        const bool fTold = write(toChild_[1], "q", 1) == 1;
        int status = 0;
        const bool fEnded = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return fTold && fEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    static void Close(int& fd)
    {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
};
