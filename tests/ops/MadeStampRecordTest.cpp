#include "ops/MadeStampRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

platform::FileStamp usualStamp()
{
    platform::FileStamp usual;
    usual.identity = {2049, 123456789};
    usual.size = 1 << 20;
    usual.modifiedSeconds = 1700000000;
    usual.modifiedNanoseconds = 999999999;
    usual.changedSeconds = 1700000001;
    usual.changedNanoseconds = 1;
    return usual;
}

// The stamps the deletes are checked against come back as recorded, packed
// or not: another device, times before 1970 or after 2262, an empty file
// numbered 0. A row with nothing recorded has none, so its old file stays.
TEST(MadeStampRecordTest, StampsComeBackAsRecorded)
{
    const platform::FileStamp usual = usualStamp();
    platform::FileStamp otherDevice = usual, early = usual, late = usual, zero = usual;
    otherDevice.identity.device = 77;
    early.modifiedSeconds = -5;
    late.changedSeconds = 20000000000;
    zero.identity.inode = 0;
    zero.size = 0;
    zero.modifiedSeconds = zero.modifiedNanoseconds = zero.changedSeconds = zero.changedNanoseconds = 0;
    const std::vector<platform::FileStamp> stamps = {usual, otherDevice, early, late, zero};
    ops::MadeStampRecord record(stamps.size() + 2);
    // The old name's stamps in one order, the new name's in another, so
    // that neither store can stand in for the other; row 1 is left out.
    for (std::size_t i = 0; i < stamps.size(); ++i)
        record.record(i + 2, {stamps[i], stamps[stamps.size() - 1 - i]});
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const std::optional<ops::MadeStamps> made = record.at(i + 2);
        ASSERT_TRUE(made) << i;
        EXPECT_EQ(made->old, stamps[i]) << i;
        EXPECT_EQ(made->made, stamps[stamps.size() - 1 - i]) << i;
    }
    EXPECT_FALSE(record.at(0));
    EXPECT_FALSE(record.at(1));
}

// Links first, whose new name is the old file itself, then a copy: the
// links recorded before keep their stamps for both names.
TEST(MadeStampRecordTest, LinksRecordedBeforeACopyKeepTheirStamps)
{
    platform::FileStamp linked = usualStamp(), copied = usualStamp();
    copied.identity.inode += 1;
    ops::MadeStampRecord record(3);
    record.record(0, {linked, linked});
    record.record(2, {linked, copied});
    ASSERT_TRUE(record.at(0));
    EXPECT_EQ(record.at(0)->made, linked);
    ASSERT_TRUE(record.at(2));
    EXPECT_EQ(record.at(2)->old, linked);
    EXPECT_EQ(record.at(2)->made, copied);
    EXPECT_FALSE(record.at(1));
}

} // namespace
