// Anchors the support library so it has an object even before any fake has one.
namespace tindlewick::test_support {
int keep_symbol = 0;
}
