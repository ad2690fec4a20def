// Box searches that end at the first accepted pair: on seeded random boxes, against every pair
// counted one by one, they find a pair exactly when one meeting pair is accepted, ask about no
// pair after it, and ask about every meeting pair once where none is accepted.
#include <gtest/gtest.h>

#include <CGAL/Bbox_3.h>

#include <random>
#include <vector>

#include "booleans/first_meeting.h"

namespace {

using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;

std::vector<Box> randomBoxes(std::mt19937& rng, uint32_t count, uint32_t firstId) {
    std::uniform_real_distribution<double> at(0, 100), size(0, 12);
    std::vector<Box> boxes;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = at(rng), y = at(rng), z = at(rng);
        // Some boxes share a face with the one before (flush boxes meet).
        const double w = i % 7 == 3 ? 0 : size(rng);
        boxes.emplace_back(CGAL::Bbox_3(x, y, z, x + w, y + size(rng), z + size(rng)), firstId + i);
    }
    return boxes;
}

bool meet(const Box& a, const Box& b) { return CGAL::do_overlap(a.bbox(), b.bbox()); }

TEST(FirstMeeting, StopsAtTheFirstAcceptedPairAndMissesNone) {
    std::mt19937 rng(20261216);
    int searchesFound = 0, searchesNotFound = 0;
    for (int round = 0; round < 60; ++round) {
        const uint32_t n = 50 + round * 7;
        std::vector<Box> a = randomBoxes(rng, n, 0), b = randomBoxes(rng, n / 2 + 1, 100000), all = a;
        // Accepted: pairs whose ids fall on one residue; some rounds none (a residue never met).
        const uint32_t modulus = 5 + round % 40, residue = round % 3 == 0 ? modulus + 1 : round % modulus;
        const auto accepted = [&](const Box& x, const Box& y) { return (x.info() + y.info()) % modulus == residue; };

        // One search against the pairs counted one by one: found exactly when one is accepted,
        // nothing asked after it, every meeting pair asked once when none is.
        const auto check = [&](auto search, long meeting, long acceptedMeeting, const char* kind) {
            long asked = 0, askedAfter = 0;
            bool seen = false;
            const bool found = search([&](const Box& x, const Box& y) {
                EXPECT_TRUE(meet(x, y));
                ++asked;
                askedAfter += seen;
                seen = seen || accepted(x, y);
                return accepted(x, y);
            });
            EXPECT_EQ(found, acceptedMeeting > 0) << kind << ", round " << round;
            EXPECT_EQ(askedAfter, 0) << kind << ", round " << round;
            if (!found) EXPECT_EQ(asked, meeting) << kind << ", round " << round;
            return found;
        };
        long meetingPairs = 0, acceptedPairs = 0;
        for (const Box& x : a)
            for (const Box& y : b)
                if (meet(x, y)) ++meetingPairs, acceptedPairs += accepted(x, y);
        const bool found =
            check([&](auto accept) { return first_meeting::across(a, b, accept); }, meetingPairs, acceptedPairs, "across");
        (found ? searchesFound : searchesNotFound) += 1;

        long meetingWithin = 0, acceptedWithin = 0;
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
                if (meet(all[i], all[j])) ++meetingWithin, acceptedWithin += accepted(all[i], all[j]);
        check([&](auto accept) { return first_meeting::within(all, accept); }, meetingWithin, acceptedWithin, "within");
    }
    // Both outcomes were drawn often.
    EXPECT_GT(searchesFound, 15);
    EXPECT_GT(searchesNotFound, 15);
}

}  // namespace
