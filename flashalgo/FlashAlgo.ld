/* Layout of a flash-algorithm image: position-independent code at 0, its 4-byte data block
 * directly after it, then the device descriptor. */
ENTRY(Init)

SECTIONS
{
    PrgCode 0x00000000 : ALIGN(4)
    {
        KEEP(*(.text.Init))
        *(.text .text.*)
        . = ALIGN(4);
    }

    /* Holds nothing but one zero word: the routines keep no state in globals. */
    PrgData : ALIGN(4)
    {
        *(.data .data.* .bss .bss.* COMMON)
        LONG(0)
    }

    DevDscr : ALIGN(4)
    {
        KEEP(*(DevDscr))
    }

    /DISCARD/ :
    {
        *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*)
    }
}

ASSERT(SIZEOF(PrgData) == 4, "global variables found: the algorithm must keep no state")
ASSERT(SIZEOF(DevDscr) == 4256, "FlashDevice descriptor must be 4256 bytes")
