/* IEEE 754-2008 NaN encoding, as on x86-64 and aarch64. */
#define HIGH_ORDER_BIT_IS_SET_FOR_SNAN 0
