/* Layout of the CRC routine's image: position-independent code at 0 and the 4-byte data block of
 * the flash-algorithm images, so one loader and one post-link check serve both. */
ENTRY(Crc32Ranges)

SECTIONS
{
    PrgCode 0x00000000 : ALIGN(4)
    {
        KEEP(*(.text.Crc32Ranges))
        *(.text .text.*)
        . = ALIGN(4);
    }

    PrgData : ALIGN(4)
    {
        *(.data .data.* .bss .bss.* COMMON)
        LONG(0)
    }

    /DISCARD/ :
    {
        *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*)
    }
}

ASSERT(SIZEOF(PrgData) == 4, "global variables found: the routine must keep no state")
