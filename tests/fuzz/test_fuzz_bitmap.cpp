// Replays the committed picture corpus through the picture readers' fuzz target, and checks
// that the seeds still are what the fuzzer should start from: a bitmap of the program and its
// icon, each read whole by its own reader and refused by the other.
#include "bmpformat.h"

#include "fuzz_corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::vector<fuzz::CorpusInput>& Corpus()
{
    static const std::vector<fuzz::CorpusInput> inputs = fuzz::ReadCorpus(FUZZ_CORPUS_DIR);
    return inputs;
}

TEST(BitmapFuzzCorpusDeathTest, EveryInputKeepsTheReadersPromise)
{
    fuzz::ExpectEveryInputKeepsThePromise(Corpus());
}

TEST(BitmapFuzzCorpus, BitmapSeedIsAWholeBitmapAndNoIcon)
{
    const fuzz::CorpusInput input = fuzz::FindInput(Corpus(), "bitmap-100.bin");
    pm::DecodedBitmap bitmap;
    ASSERT_TRUE(pm::DecodeBitmapArray(input.bytes.data(), input.bytes.size(), &bitmap));
    EXPECT_EQ(bitmap.width, 29);
    EXPECT_EQ(bitmap.height, 25);
    pm::DecodedIcon icon;
    EXPECT_FALSE(pm::DecodeColorIcon(input.bytes.data(), input.bytes.size(), &icon));
}

TEST(BitmapFuzzCorpus, IconSeedIsAWholeIconAndNoBitmap)
{
    const fuzz::CorpusInput input = fuzz::FindInput(Corpus(), "icon-1.bin");
    pm::DecodedIcon icon;
    ASSERT_TRUE(pm::DecodeColorIcon(input.bytes.data(), input.bytes.size(), &icon));
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    pm::DecodedBitmap bitmap;
    EXPECT_FALSE(pm::DecodeBitmapArray(input.bytes.data(), input.bytes.size(), &bitmap));
}

} // namespace
