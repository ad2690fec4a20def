#pragma once
// Classification of a merged two-operand mesh: which triangles lie inside the other operand.
#include <cstdint>
#include <vector>

#include "booleans/engine/mesh.h"

class CorkMesh::BoolProblem {
public:
    explicit BoolProblem(CorkMesh* mesh) : mesh_(mesh) {}
    virtual ~BoolProblem() = default;

    // flushStops: as IsctProblem::resolveOperandCrossings.
    void setup(const CorkMesh& second, bool flushStops = false);
    // classifier: boolLabel -> 0 keep, 1 delete, 2 flip.
    void deleteAndFlip(int (*classifier)(uint8_t));
    bool insideTest(uint32_t tri, uint8_t operand);

    // The seed triangle of each component, in component order (diagnostics).
    const std::vector<uint32_t>& seeds() const { return seeds_; }

private:
    CorkMesh* mesh_;
    std::vector<uint32_t> seeds_;
};

int classifyUnion(uint8_t label);
int classifyDifference(uint8_t label);
int classifyIntersection(uint8_t label);
int classifySymmetricDifference(uint8_t label);
