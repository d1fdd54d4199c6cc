// SPDX-License-Identifier: MIT
// A zip archive of one file, deflated, with a fixed date so that the same
// file always gives the same bytes. A 1.44 MB floppy that is nearly all
// zeros goes down to a few kilobytes, and every system opens a zip.
import zlib from "node:zlib";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// 1980-01-01 00:00, the first date a zip can hold.
const DOS_TIME = 0;
const DOS_DATE = (0 << 9) | (1 << 5) | 1;
const DEFLATE = 8;

export function zipOne(name, data) {
  const fileName = Buffer.from(name, "utf8");
  const packed = zlib.deflateRawSync(data, { level: 9 });
  const crc = crc32(data);

  // The fields that the local header (from offset 4) and the central
  // directory's entry (from offset 6) both hold, in the same order.
  const writeFileFields = (header, at) => {
    header.writeUInt16LE(20, at); // version needed: deflate
    header.writeUInt16LE(0, at + 2);
    header.writeUInt16LE(DEFLATE, at + 4);
    header.writeUInt16LE(DOS_TIME, at + 6);
    header.writeUInt16LE(DOS_DATE, at + 8);
    header.writeUInt32LE(crc, at + 10);
    header.writeUInt32LE(packed.length, at + 14);
    header.writeUInt32LE(data.length, at + 18);
    header.writeUInt16LE(fileName.length, at + 22);
    // Extra field length 0.
  };

  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  writeFileFields(local, 4);

  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4); // made by: MS-DOS, version 2.0
  writeFileFields(central, 6);
  // Comment, disk, attributes and the local header at 0.

  const localSize = local.length + fileName.length + packed.length;
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + fileName.length, 12);
  end.writeUInt32LE(localSize, 16);

  return Buffer.concat([local, fileName, packed, central, fileName, end]);
}

// The one file of an archive zipOne wrote, for the tests.
export function unzipOne(archive) {
  if (archive.readUInt32LE(0) !== 0x04034b50) throw new Error("not a zip archive");
  const packedSize = archive.readUInt32LE(18);
  const nameLength = archive.readUInt16LE(26);
  const extraLength = archive.readUInt16LE(28);
  const name = archive.subarray(30, 30 + nameLength).toString("utf8");
  const start = 30 + nameLength + extraLength;
  const data = zlib.inflateRawSync(archive.subarray(start, start + packedSize));
  if (crc32(data) !== archive.readUInt32LE(14)) throw new Error("the archive's CRC does not match");
  return { name, data };
}
