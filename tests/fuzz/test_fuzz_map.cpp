// Replays the committed map corpus through the map reader's fuzz target, and checks that the
// seeds still cover what the fuzzer should start from: a map that is taken, and refused files
// one byte short, one byte long and with a cell out of range.
#include "files.h"

#include "fuzz_corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::vector<fuzz::CorpusInput>& Corpus()
{
    static const std::vector<fuzz::CorpusInput> inputs = fuzz::ReadCorpus(FUZZ_CORPUS_DIR);
    return inputs;
}

TEST(MapFuzzCorpusDeathTest, EveryInputKeepsTheReadersPromise)
{
    fuzz::ExpectEveryInputKeepsThePromise(Corpus());
}

TEST(MapFuzzCorpus, SeedsHoldOneTakenAndThreeRefusedMaps)
{
    struct Seed {
        const char* name;
        std::size_t size;
        BOOL taken;
    };
    const Seed seeds[] = {
        {"valid.map", MAP_FILE_SIZE, TRUE},
        {"short.map", MAP_FILE_SIZE - 1, FALSE},
        {"long.map", MAP_FILE_SIZE + 1, FALSE},
        {"out-of-range.map", MAP_FILE_SIZE, FALSE},
    };
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const fuzz::CorpusInput input = fuzz::FindInput(Corpus(), seed.name);
        EXPECT_EQ(input.bytes.size(), seed.size);
        EXPECT_EQ(MapFromBytes(input.bytes.data(), static_cast<ULONG>(input.bytes.size())),
                  seed.taken);
    }
}

} // namespace
