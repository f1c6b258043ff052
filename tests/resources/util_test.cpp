// Growable arrays, xmalloc, the string pool and heapsort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "resources/util.h"
#include "support/testutil.h"

// Appending 17 pointers to a capacity of 16 forces one growth, so the readback also shows that the
// first 16 survive it.
TEST(GrowArray, DoublesAndHoldsPointersAndLargeRecords)
{
    grow_array a;
    grow_array_init(&a, sizeof(char*));
    EXPECT_EQ(a.capacity, 16);
    std::vector<std::string> texts;
    for (int i = 0; i < 100; i++) texts.push_back("t" + std::to_string(i));
    // texts is complete before the first c_str() is taken: adding strings later could move them
    // and leave the stored pointers dangling.
    for (int i = 0; i < 17; i++) {
        const char* p = texts[i].c_str();
        // The element is passed by address, so for pointer elements this is the address of the
        // pointer, not the text.
        ASSERT_EQ(grow_array_append(&a, &p), 1);
    }
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.count, 17);
    for (int i = 0; i < 17; i++) EXPECT_EQ(*grow_array_at<const char*>(&a, i), texts[i].c_str());
    grow_array_free(&a);

    struct big { char bytes[1000]; };
    grow_array b;
    grow_array_init(&b, sizeof(big), 0);  // capacity 0 grows to 16, not to 0 bytes
    big one;
    for (int i = 0; i < 40; i++) {
        memset(one.bytes, i, sizeof one.bytes);
        ASSERT_EQ(grow_array_append(&b, &one), 1);
    }
    // A null source still adds an element, and it reads as zero: count goes from 40 to 41 within
    // the 64 slots reached by 16, 32, 64.
    ASSERT_EQ(grow_array_append(&b, nullptr), 1);
    EXPECT_EQ(b.count, 41);
    EXPECT_EQ(b.capacity, 64);
    // The last byte of each record shows that all 1000 bytes were copied.
    for (int i = 0; i < 40; i++) EXPECT_EQ(grow_array_at<big>(&b, i)->bytes[999], (char)i);
    EXPECT_EQ(grow_array_at<big>(&b, 40)->bytes[0], 0);
    grow_array_free(&b);

    grow_array z{};  // a zeroed array with its element size set
    z.element_size = sizeof(int);
    int v = 5;
    ASSERT_EQ(grow_array_append(&z, &v), 1);
    EXPECT_EQ(z.capacity, 16);
    grow_array_free(&z);
}

#ifndef NDEBUG
TEST(GrowArrayDeathTest, AnIndexOutsideTheElementsInUseIsAProgrammingError)
{
    grow_array a;
    grow_array_init(&a, sizeof(int), 4);  // room for 4, none in use
    int v = 7;
    ASSERT_EQ(grow_array_append(&a, &v), 1);
    EXPECT_EQ(*grow_array_at<int>(&a, 0), 7);
    // The bound is count, not capacity: index 1 lies within the 4 allocated slots, but only index
    // 0 is in use.
    EXPECT_DEATH(grow_array_at<int>(&a, 1), "count");
    EXPECT_DEATH(grow_array_at<int>(&a, -1), "count");
    grow_array_free(&a);
}
#endif

// The failing call ends its process, so it runs in a child. Should the allocation succeed, the
// child returns normally and the parent's check for status 1 fails, with the printed pointer in
// its message.
TEST(Xmalloc, FailurePrintsAndExits)
{
    if (testutil::in_child()) {
        void* p = xmalloc((size_t)1 << 41);  // 2 TiB
        printf("allocated %p\n", p);
        return;
    }
    // allocator_may_return_null makes AddressSanitizer return null for an oversized request
    // instead of aborting, so xmalloc's own failure path runs.
    auto r = testutil::run_self("Xmalloc.FailurePrintsAndExits",
                                {"DISPLAY", "WAYLAND_DISPLAY",
                                 "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0"});
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Out of virtual memory"), std::string::npos) << r.err;
}

// a and b hold equal text in separate buffers, so a shared result means lookup by content, and a
// result other than a's buffer means the pool keeps its own copy.
TEST(InternString, SamePointerForEqualText)
{
    std::string a = "shared", b = "shared";
    const char* p = intern_string(a.c_str());
    EXPECT_EQ(p, intern_string(b.c_str()));
    EXPECT_NE(p, a.c_str());
    EXPECT_STREQ(p, "shared");
    // Pointers already handed out must stay valid while the pool takes in more strings.
    for (int i = 0; i < 100; i++) intern_string(("k" + std::to_string(i)).c_str());
    EXPECT_EQ(p, intern_string("shared"));
    EXPECT_NE(intern_string("other"), p);
}

struct record {
    int key;
    int payload;
    char pad[13];
};

// The subtraction cannot overflow for the keys 0 to 49 used here; keys far apart with opposite
// signs could.
static int compare_records(const void* a, const void* b)
{
    return static_cast<const record*>(a)->key - static_cast<const record*>(b)->key;
}

TEST(HeapSort, OrdersLikeAReferenceSort)
{
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 10, 17, 100, 1000}) {
        std::vector<record> recs(n);
        // Only 50 key values exist, so the larger runs must contain duplicates; payload records
        // the original index.
        for (int i = 0; i < n; i++) recs[i] = {(int)(rng() % 50), i, {}};
        std::vector<record> ref = recs;
        heap_sort(recs.data(), n, sizeof(record), compare_records);
        std::stable_sort(ref.begin(), ref.end(), [](const record& a, const record& b) { return a.key < b.key; });
        // Heapsort is not stable, so equal keys may come out in another order than in ref:
        // positions are compared by key only.
        for (int i = 0; i < n; i++) ASSERT_EQ(recs[i].key, ref[i].key) << n;
        // Same multiset of payloads.
        std::vector<int> p1, p2;
        for (int i = 0; i < n; i++) p1.push_back(recs[i].payload), p2.push_back(ref[i].payload);
        std::sort(p1.begin(), p1.end());
        std::sort(p2.begin(), p2.end());
        EXPECT_EQ(p1, p2);
    }
}
