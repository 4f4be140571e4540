/*
 * Uses the library from plain C through its public header.
 */
#include <mellarin_core.h>
#include <stdio.h>

int main(void) {
    kel_box_info box = kel_bake_box(1, 1, 1);
    printf("%s %d\n", kel_version(), box.vertex_count);
    return 0;
}
