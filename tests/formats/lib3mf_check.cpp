// Test helper linked with lib3mf: "read FILE" prints the object, mesh-object and build-item
// counts of a package; "write FILE N" writes N tetrahedra, each placed by its own build item.
#include <Model/COM/NMR_DLLInterfaces.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace NMR;

// lib3mf leaks inside libzip; in sanitizer builds that would turn every run into a failure.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

template <typename T>
void release(T* p) {
    if (p) lib3mf_release(p);
}

int readPackage(const char* path) {
    PLib3MFModel* model = nullptr;
    PLib3MFModelReader* reader = nullptr;
    if (lib3mf_createmodel(&model) != LIB3MF_OK || lib3mf_model_queryreader(model, "3mf", &reader) != LIB3MF_OK ||
        lib3mf_reader_readfromfileutf8(reader, path) != LIB3MF_OK) {
        std::fprintf(stderr, "lib3mf cannot read %s\n", path);
        release(reader);
        release(model);
        return 1;
    }
    unsigned objects = 0, meshes = 0, items = 0;
    PLib3MFModelResourceIterator* it = nullptr;
    BOOL more = false;
    if (lib3mf_model_getobjects(model, &it) == LIB3MF_OK) {
        while (lib3mf_resourceiterator_movenext(it, &more) == LIB3MF_OK && more) {
            PLib3MFModelResource* r = nullptr;
            lib3mf_resourceiterator_getcurrent(it, &r);
            BOOL isMesh = false;
            lib3mf_object_ismeshobject(r, &isMesh);
            ++objects;
            meshes += isMesh ? 1 : 0;
            release(r);
        }
        release(it);
    }
    PLib3MFModelBuildItemIterator* bit = nullptr;
    if (lib3mf_model_getbuilditems(model, &bit) == LIB3MF_OK) {
        while (lib3mf_builditemiterator_movenext(bit, &more) == LIB3MF_OK && more) ++items;
        release(bit);
    }
    std::printf("objects %u\nmeshobjects %u\nitems %u\n", objects, meshes, items);
    release(reader);
    release(model);
    return 0;
}

int writePackage(const char* path, int n) {
    PLib3MFModel* model = nullptr;
    if (lib3mf_createmodel(&model) != LIB3MF_OK) return 1;
    MODELMESHVERTEX v[4] = {{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}, {{0, 0, 10}}};
    MODELMESHTRIANGLE t[4] = {{{2, 1, 0}}, {{0, 1, 3}}, {{1, 2, 3}}, {{2, 0, 3}}};
    for (int i = 0; i < n; ++i) {
        PLib3MFModelMeshObject* mesh = nullptr;
        PLib3MFModelBuildItem* item = nullptr;
        if (lib3mf_model_addmeshobject(model, &mesh) != LIB3MF_OK || lib3mf_meshobject_setgeometry(mesh, v, 4, t, 4) != LIB3MF_OK ||
            lib3mf_model_addbuilditem(model, mesh, nullptr, &item) != LIB3MF_OK)
            return 1;
        release(item);
        release(mesh);
    }
    PLib3MFModelWriter* writer = nullptr;
    const bool ok = lib3mf_model_querywriter(model, "3mf", &writer) == LIB3MF_OK &&
                    lib3mf_writer_writetofileutf8(writer, path) == LIB3MF_OK;
    release(writer);
    release(model);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return readPackage(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return writePackage(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: threemf_check read FILE | write FILE N\n");
    return 2;
}
