// Matrix34 operations against a plain double-precision 4x4 Gauss-Jordan inverse.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "platform/matrix.h"

namespace {

// Times four Matrix34 operations over one set of random transforms and checks the inverse against
// a double-precision elimination. Matrices use the row-vector layout: three axis rows followed by
// a translation row. Accuracy is the largest deviation of M times its inverse from the identity,
// measured the same way for both inverses. The in-place rotation comes last because it overwrites
// the matrices that the earlier stages read.
Matrix34 randomTransform(std::mt19937& rng) {
    std::uniform_real_distribution<float> a(0.f, 6.28f), s(0.2f, 5.f), t(-100.f, 100.f);
    const float x = a(rng), y = a(rng), z = a(rng);
    Matrix34 rx, ry, rz;
    rx.setAxis(1, {0, std::cos(x), std::sin(x)});
    rx.setAxis(2, {0, -std::sin(x), std::cos(x)});
    ry.setAxis(0, {std::cos(y), 0, -std::sin(y)});
    ry.setAxis(2, {std::sin(y), 0, std::cos(y)});
    rz.setAxis(0, {std::cos(z), std::sin(z), 0});
    rz.setAxis(1, {-std::sin(z), std::cos(z), 0});
    Matrix34 m = rx.multiply(ry).multiply(rz).preScale({s(rng), s(rng), s(rng)});
    m.setTranslation({t(rng), t(rng), t(rng)});
    return m;
}

// Inverse of the 4x4 row-vector form in doubles; false when singular.
bool gaussJordan(const Matrix34& m, double out[4][4]) {
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) a[r][c] = m.m[3 * r + c];
        // Completes the 3-column storage to a 4x4 affine matrix whose last column is 0, 0, 0, 1.
        // The identity placed to its right turns into the inverse during elimination.
        a[r][3] = r == 3 ? 1 : 0;
        a[r][4 + r] = 1;
    }
    for (int col = 0; col < 4; ++col) {
        // Choosing the largest remaining entry in the column as pivot limits rounding error and
        // avoids dividing by a zero when another row can serve.
        int p = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[p][col])) p = r;
        if (a[p][col] == 0) return false;
        for (int c = 0; c < 8; ++c) std::swap(a[p][c], a[col][c]);
        const double inv = 1 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= inv;
        for (int r = 0; r < 4; ++r)
            if (r != col) {
                // The factor is saved first, because the loop below changes a[r][col] itself on
                // its way across the row.
                const double f = a[r][col];
                for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = a[r][4 + c];
    return true;
}

// Compares all twelve stored elements, so rotation, scale and translation errors share one figure.
// Translations reach 100 in size, so their absolute error can outweigh that of the axes.
double identityError(const Matrix34& m, const Matrix34& inv) {
    const Matrix34 p = m.multiply(inv);
    double worst = 0;
    for (int i = 0; i < 12; ++i) worst = std::fmax(worst, std::fabs(p.m[i] - Matrix34Identity.m[i]));
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int n = quick ? 50000 : 1000000;
    // The fixed seed gives every run the same matrices, which makes timings and errors comparable.
    std::mt19937 rng(7);
    std::vector<Matrix34> ms(n);
    for (auto& m : ms) m = randomTransform(rng);
    auto& clock = platform::clock();

    uint64_t t0 = clock.now();
    std::vector<Matrix34> inv(n);
    for (int i = 0; i < n; ++i) inv[i] = ms[i].inverse();
    const uint64_t tInverse = clock.now() - t0;

    double worst = 0;
    // The check has its own loop after the clock is read, so it does not count towards the inverse
    // time.
    for (int i = 0; i < n; ++i) worst = std::fmax(worst, identityError(ms[i], inv[i]));

    t0 = clock.now();
    double sink = 0;
    double ref[4][4];
    double worstRef = 0;
    for (int i = 0; i < n; ++i) {
        if (!gaussJordan(ms[i], ref)) continue;
        sink += ref[3][0];
        Matrix34 r;
        // Three columns are enough, since the inverse of an affine matrix has the same 0, 0, 0, 1
        // last column.
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 3; ++c) r.m[3 * row + c] = static_cast<float>(ref[row][c]);
        worstRef = std::fmax(worstRef, identityError(ms[i], r));
    }
    const uint64_t tDouble = clock.now() - t0;

    t0 = clock.now();
    Vec3 acc;
    for (int i = 0; i < n; ++i) acc += ms[i].eulerAngles();
    const uint64_t tEuler = clock.now() - t0;

    t0 = clock.now();
    const Matrix34 spin = randomTransform(rng);
    for (int i = 0; i < n; ++i) ms[i].transformAboutPoint(spin, {1, 2, 3});
    const uint64_t tAbout = clock.now() - t0;

    std::printf("matrices: %d\n", n);
    std::printf("inverse (float Gauss-Jordan)        %6llu ms   max |M*inv - I| = %.3g\n",
                static_cast<unsigned long long>(tInverse), worst);
    std::printf("double 4x4 Gauss-Jordan (reference)  %6llu ms   max |M*inv - I| = %.3g\n",
                static_cast<unsigned long long>(tDouble), worstRef);
    std::printf("eulerAngles                          %6llu ms\n", static_cast<unsigned long long>(tEuler));
    std::printf("transformAboutPoint                  %6llu ms\n", static_cast<unsigned long long>(tAbout));
    // Printing values taken from the reference, Euler and rotation loops makes their results
    // observable, so the optimiser cannot remove those loops.
    std::printf("(checksum %.3f %.3f)\n", sink, static_cast<double>(acc.x + acc.y + acc.z + ms[0].m[9]));
    return 0;
}
