/* Qt's resource trees (each resource file's names and entries), side by side after the rest of App's
   constant data. A lookup of any ":/" path walks the tree of every registered resource file; at the end
   of each file's data, every tree brought a further 64 KB of that data into memory at start. */
SECTIONS
{
  .rodata.resource_trees :
  {
    *(.rodata._ZL16qt_resource_name)
    *(.rodata._ZL18qt_resource_struct)
  }
}
INSERT AFTER .rodata;
