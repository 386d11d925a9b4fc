// Placing the modules of an edition's module table in a code image.
#include "recomp/boot.h"

#include <cstdio>
#include <memory>
#include <new>

uint32_t load_module(const iso *t, const module_spec *row, img *im, boot_info *b) {
    if (row->path) {
        const iso_file *f = iso_find(t, row->path);
        if (!f || f->is_dir) {
            fprintf(stderr, "%s: %s not found on the disc\n", row->name, row->path);
            return 0;
        }
        // At least one byte is allocated so an empty file still gets a buffer; img_add then
        // refuses its size of 0, and the module reports that it cannot load.
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[f->size ? f->size : 1]);
        if (!bytes || !iso_read(t, f, 0, bytes.get(), f->size) ||
            !img_add(im, row->name, row->load, bytes.get(), f->size)) {
            fprintf(stderr, "%s: cannot load %s\n", row->name, row->path);
            return 0;
        }
        printf("  %s: %s, %u bytes at %08X\n", row->name, row->path, f->size, row->load);
        // A nonzero entry in the module row wins; otherwise the code is entered at its load
        // address.
        return row->entry ? row->entry : row->load;
    }
    char msg[256];
    // boot_load fills msg with its one-line reason, which is printed after the module's name.
    if (!boot_load(t, im, b, msg, sizeof msg)) {
        fprintf(stderr, "%s: %s\n", row->name, msg);
        return 0;
    }
    printf("  %s: 1st read %s, %u bytes at %08X (IP %u bytes at %08X)\n", row->name, b->boot_path,
           b->boot_size, b->boot_addr, b->boot_ip_size, BOOT_IP_ADDR);
    // As for file modules, the row's entry wins; otherwise the 1st read file's load address from
    // the header is used.
    return row->entry ? row->entry : b->boot_addr;
}
