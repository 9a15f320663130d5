// What the corpus tests share: the entry point of the fuzz target they are linked with, and the
// inputs of a committed corpus, so that every build replays them through the target.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The fuzz target's check of one input; aborts when the code under test breaks its promise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

struct CorpusInput {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Returns the files of the corpus directory, sorted by name.
inline std::vector<CorpusInput> ReadCorpus(const std::filesystem::path& dir)
{
    std::vector<CorpusInput> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({entry.path().filename().string(),
                          std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const CorpusInput& a, const CorpusInput& b) { return a.name < b.name; });
    return inputs;
}

// Returns the input of that name, or an empty one with that name when there is none.
inline CorpusInput FindInput(const std::vector<CorpusInput>& inputs, const std::string& name)
{
    for (const CorpusInput& input : inputs) {
        if (input.name == name) {
            return input;
        }
    }
    return {name, {}};
}

// Runs every input through the target, each in a child process of its own: the target aborts,
// saying why, on a broken promise.
inline void ExpectEveryInputKeepsThePromise(const std::vector<CorpusInput>& corpus)
{
    ASSERT_FALSE(corpus.empty());
    for (const CorpusInput& input : corpus) {
        SCOPED_TRACE(input.name);
        EXPECT_EXIT(
            {
                LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size());
                std::exit(0); // NOLINT(concurrency-mt-unsafe): the death test's child ends here
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace fuzz
