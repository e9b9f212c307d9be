'use strict';
// node-canopen, with its one native dependency replaced: node-crc serves only
// the CRC of SDO block transfers, and building it needs a compiler and
// node's headers at install time (the package is installed with
// --ignore-scripts). The CRC-16 of CiA 301 block transfers in plain JS
// stands in for it.

const Module = require('module');
const path = require('path');

function crc(width, reflect, polynomial, initial, finalXor, a, b, c, data) {
    let value = initial & 0xFFFF;
    for (const byte of data) {
        value ^= byte << 8;
        for (let bit = 0; bit < 8; ++bit)
            value = value & 0x8000 ? ((value << 1) ^ polynomial) & 0xFFFF : (value << 1) & 0xFFFF;
    }
    const result = Buffer.alloc(2);
    result.writeUInt16BE((value ^ finalXor) & 0xFFFF);
    return result;
}

const canopenDir = path.dirname(require.resolve('canopen/package.json'));
const crcPath = require.resolve('node-crc', { paths: [canopenDir] });
const shim = new Module(crcPath);
shim.filename = crcPath;
shim.loaded = true;
shim.exports = { crc };
require.cache[crcPath] = shim;

module.exports = require('canopen');
