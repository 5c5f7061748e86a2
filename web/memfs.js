// Joined to the module's own code. The work files of a run are written a
// little at a time; the in-memory file system grows a large file by an
// eighth at a time, copying it each time, so a file of n bytes costs a
// multiple of n squared over a few MB. Doubling keeps writing it linear.
MEMFS.expandFileStorage = function (node, newCapacity) {
  var prevCapacity = node.contents ? node.contents.length : 0;
  if (prevCapacity >= newCapacity) return;
  newCapacity = Math.max(newCapacity, prevCapacity * 2, 256);
  var oldContents = node.contents;
  node.contents = new Uint8Array(newCapacity);
  if (node.usedBytes > 0) node.contents.set(oldContents.subarray(0, node.usedBytes), 0);
};
