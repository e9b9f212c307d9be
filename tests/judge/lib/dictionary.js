'use strict';
// What an EDS file says, read two ways: node-canopen's Eds for the objects,
// and the file's own sections for what node-canopen does not keep (the
// object lists, SubNumber, the text of default values).

const fs = require('fs');
const { DataType, ObjectType } = require('./canopen');

const TypeSizes = {
    [DataType.BOOLEAN]: 1,
    [DataType.INTEGER8]: 1,
    [DataType.INTEGER16]: 2,
    [DataType.INTEGER32]: 4,
    [DataType.UNSIGNED8]: 1,
    [DataType.UNSIGNED16]: 2,
    [DataType.UNSIGNED32]: 4,
    [DataType.REAL32]: 4,
};

const Accesses = ['const', 'ro', 'wo', 'rw', 'rwr', 'rww'];
const readable = (access) => access !== 'wo';
const writable = (access) => ['wo', 'rw', 'rwr', 'rww'].includes(access);

// The sections of an INI file: name -> { key: value }, keys as written.
function readSections(path) {
    const sections = new Map();
    let current = null;
    for (const rawLine of fs.readFileSync(path, 'latin1').split(/\r?\n/)) {
        const line = rawLine.trim();
        if (!line || line.startsWith(';')) continue;
        const name = /^\[(.*)\]$/.exec(line);
        if (name) {
            const key = name[1].trim().toUpperCase();
            current = sections.get(key);
            if (current) current.__repeated = true;
            else sections.set(key, (current = {}));
            continue;
        }
        const equals = line.indexOf('=');
        if (current && equals > 0) current[line.slice(0, equals).trim()] = line.slice(equals + 1).trim();
    }
    return sections;
}

// A DefaultValue as a number: hexadecimal with 0x, decimal, octal with a
// leading 0 (CiA 306), and $NODEID+ added to the node id.
function defaultNumber(text, node) {
    if (text === undefined || text === '') return null;
    let value = text.replace(/\s+/g, '');
    let base = 0;
    const byNode = /^\$NODEID\+?(.*)$/i.exec(value);
    if (byNode) {
        base = node;
        value = byNode[1] || '0';
    }
    let number;
    if (/^0x[0-9a-f]+$/i.test(value)) number = parseInt(value, 16);
    else if (/^0[0-7]+$/.test(value)) number = parseInt(value, 8);
    else if (/^[0-9]+$/.test(value)) number = parseInt(value, 10);
    else return null;
    return (base + number) >>> 0;
}

// Every entry with a data type: a VAR object, or a sub-index of an ARRAY or
// RECORD. { index, sub, key, name, dataType, size, access, defaultText,
// parentType }, by index, then sub-index.
function dictionaryEntries(eds, sections) {
    const entries = [];
    const indexes = Array.from(eds.keys(), (key) => parseInt(key, 16))
        .filter((index) => index >= 0x1000)
        .sort((a, b) => a - b);
    for (const index of indexes) {
        const object = eds.getEntry(index);
        const hex = index.toString(16).toUpperCase().padStart(4, '0');
        const add = (entry, sub, sectionName) => {
            const section = sections.get(sectionName) || {};
            entries.push({
                index,
                sub,
                key: `0x${hex}sub${sub}`,
                name: entry.parameterName,
                dataType: entry.dataType,
                size: TypeSizes[entry.dataType] ?? null,
                access: (entry.accessType || '').toLowerCase(),
                defaultText: section.DefaultValue,
                parentType: object.objectType,
            });
        };
        if (object.subNumber) {
            for (let sub = 0; sub < 256; ++sub) {
                const entry = object.at(sub);
                if (entry && sections.has(`${hex}SUB${sub.toString(16).toUpperCase()}`))
                    add(entry, sub, `${hex}SUB${sub.toString(16).toUpperCase()}`);
            }
        }
        else {
            add(object, 0, hex);
        }
    }
    return entries;
}

function isObjectSection(name) {
    return /^[0-9A-F]{4}$/.test(name);
}

// The object types of CiA 306 that hold a value of their own, and the two
// that hold sub-entries.
const ValueTypes = [ObjectType.DOMAIN, ObjectType.DEFTYPE, ObjectType.VAR];
const Structured = [ObjectType.DEFSTRUCT, ObjectType.ARRAY, ObjectType.RECORD];

// ObjectType as written, VAR when absent (CiA 306).
function objectTypeOf(section) {
    return section.ObjectType === undefined ? ObjectType.VAR : parseInt(section.ObjectType);
}

// What a VAR section, an object's own or a sub-entry's, must hold.
function varFindings(name, section) {
    const findings = [];
    for (const key of ['ParameterName', 'DataType', 'AccessType']) {
        if (section[key] === undefined || section[key] === '')
            findings.push({ kind: 'eds-var', where: `[${name}]`, expected: `${key}=`, got: 'missing' });
    }
    return findings;
}

function subSectionsOf(sections, hex) {
    const subs = [];
    for (const name of sections.keys()) {
        const match = new RegExp(`^${hex}SUB([0-9A-F]+)$`).exec(name);
        if (match) subs.push(parseInt(match[1], 16));
    }
    return subs.sort((a, b) => a - b);
}

// What CiA 306 asks of the file's shape, as findings
// { kind, where, expected, got }; `eds` (node-canopen's reading) may be null
// for a file it refused.
function structureFindings(sections, eds) {
    const findings = [];
    const listed = new Map();
    for (const list of ['MANDATORYOBJECTS', 'OPTIONALOBJECTS', 'MANUFACTUREROBJECTS']) {
        const section = sections.get(list);
        if (!section) {
            findings.push({ kind: 'eds-list', where: `[${list}]`, expected: 'present', got: 'missing' });
            continue;
        }
        const count = Number(section.SupportedObjects);
        for (let k = 1; k <= count; ++k) {
            const index = section[String(k)];
            if (index === undefined) {
                findings.push({ kind: 'eds-list', where: `[${list}] ${k}`, expected: 'an index', got: 'missing' });
                continue;
            }
            const hex = parseInt(index, 16).toString(16).toUpperCase().padStart(4, '0');
            if (listed.has(hex))
                findings.push({ kind: 'eds-list', where: `0x${hex}`, expected: 'listed once', got: `in ${listed.get(hex)} and ${list}` });
            listed.set(hex, list);
        }
    }
    for (const name of sections.keys()) {
        if (!isObjectSection(name)) continue;
        const section = sections.get(name);
        if (section.__repeated)
            findings.push({ kind: 'eds-list', where: `[${name}]`, expected: 'one section', got: 'repeated' });
        if (!listed.has(name))
            findings.push({ kind: 'eds-list', where: `0x${name}`, expected: 'in an object list', got: 'not listed' });
        const type = objectTypeOf(section);
        const subs = subSectionsOf(sections, name);
        if (Structured.includes(type)) {
            if (Number(section.SubNumber) !== subs.length) {
                findings.push({ kind: 'eds-subnumber', where: `0x${name}`, expected: `SubNumber=${subs.length} (its sub-sections)`, got: section.SubNumber });
            }
            const sub0 = sections.get(`${name}SUB0`);
            const highest = subs.length ? subs[subs.length - 1] : 0;
            if (!sub0) {
                findings.push({ kind: 'eds-sub0', where: `0x${name}sub0`, expected: 'the number of entries', got: 'missing' });
            }
            else if (parseInt(sub0.DataType) !== DataType.UNSIGNED8) {
                findings.push({ kind: 'eds-sub0', where: `0x${name}sub0`, expected: 'DataType=0x0005, the UNSIGNED8 highest sub-index (CiA 301)', got: `DataType=${sub0.DataType} "${sub0.ParameterName}"` });
            }
            else if (defaultNumber(sub0.DefaultValue, 0) !== null && defaultNumber(sub0.DefaultValue, 0) < highest) {
                findings.push({ kind: 'eds-sub0', where: `0x${name}sub0`, expected: `at least ${highest}`, got: sub0.DefaultValue });
            }
        }
        else if (ValueTypes.includes(type)) {
            if (subs.length)
                findings.push({ kind: 'eds-subnumber', where: `0x${name}`, expected: 'no sub-sections for an object of one value', got: `${subs.length}` });
            if (section.SubNumber !== undefined)
                findings.push({ kind: 'eds-subnumber', where: `0x${name}`, expected: `no SubNumber for ObjectType=${section.ObjectType}`, got: section.SubNumber });
            if (type === ObjectType.VAR) findings.push(...varFindings(name, section));
        }
        else {
            findings.push({ kind: 'eds-object-type', where: `0x${name}`, expected: 'ObjectType 0x2, 0x5, 0x6, 0x7, 0x8 or 0x9', got: section.ObjectType });
        }
    }
    // Every sub-entry: of an object with sub-entries, not sub-index 0xFF
    // (CiA 301 keeps it for the object's structure), a complete VAR.
    for (const [name, section] of sections) {
        const sub = /^([0-9A-F]{4})SUB([0-9A-F]+)$/.exec(name);
        if (!sub) continue;
        const object = sections.get(sub[1]);
        if (!object || !Structured.includes(objectTypeOf(object)))
            findings.push({ kind: 'eds-subnumber', where: `[${name}]`, expected: `an object [${sub[1]}] with sub-entries`, got: object ? `ObjectType=${object.ObjectType}` : 'none' });
        if (parseInt(sub[2], 16) > 0xFE)
            findings.push({ kind: 'eds-sub-index', where: `[${name}]`, expected: 'sub-index 0x00 to 0xFE (0xFF is reserved, CiA 301)', got: `0x${sub[2]}` });
        if (objectTypeOf(section) !== ObjectType.VAR)
            findings.push({ kind: 'eds-var', where: `[${name}]`, expected: 'ObjectType=0x7', got: section.ObjectType });
        findings.push(...varFindings(name, section));
    }
    for (const hex of listed.keys()) {
        if (!sections.has(hex))
            findings.push({ kind: 'eds-list', where: `0x${hex}`, expected: 'a section', got: 'listed without one' });
    }
    for (const [name, section] of sections) {
        if (!section.DataType) continue;
        const access = (section.AccessType || '').toLowerCase();
        if (!Accesses.includes(access))
            findings.push({ kind: 'eds-access', where: name, expected: Accesses.join('/'), got: section.AccessType });
    }
    const info = sections.get('DEVICEINFO') || {};
    const count = (base) => Array.from(sections.keys()).filter((n) => isObjectSection(n) && parseInt(n, 16) >= base && parseInt(n, 16) < base + 0x200).length;
    if (Number(info.NrOfRXPDO) !== count(0x1400))
        findings.push({ kind: 'eds-list', where: '[DeviceInfo] NrOfRXPDO', expected: String(count(0x1400)), got: info.NrOfRXPDO });
    if (Number(info.NrOfTXPDO) !== count(0x1800))
        findings.push({ kind: 'eds-list', where: '[DeviceInfo] NrOfTXPDO', expected: String(count(0x1800)), got: info.NrOfTXPDO });
    // Every mapping entry names an existing, mappable entry of its length
    // (when node-canopen could read the file).
    for (const base of eds ? [0x1600, 0x1A00] : []) {
        for (let n = 0; n < 0x200; ++n) {
            const map = eds.getEntry(base + n);
            if (!map) continue;
            for (let j = 1; j <= map.at(0).value; ++j) {
                const value = map.at(j) ? map.at(j).raw.readUInt32LE(0) : null;
                const where = `0x${(base + n).toString(16)}sub${j}`;
                if (value === null) {
                    findings.push({ kind: 'eds-mapping', where, expected: 'a mapping entry', got: 'missing' });
                    continue;
                }
                const index = value >>> 16, sub = (value >>> 8) & 0xFF, bits = value & 0xFF;
                const object = eds.getEntry(index);
                const target = object && (object.subNumber ? object.at(sub) : sub === 0 ? object : null);
                if (!target) {
                    findings.push({ kind: 'eds-mapping', where, expected: `0x${index.toString(16)}sub${sub} in the EDS`, got: 'no such entry' });
                }
                else if ((TypeSizes[target.dataType] || 0) * 8 !== bits) {
                    findings.push({ kind: 'eds-mapping', where, expected: `${(TypeSizes[target.dataType] || 0) * 8} bits`, got: `${bits} bits` });
                }
                else if (!(target.pdoMapping === true || target.pdoMapping === '1' || target.pdoMapping === 1)) {
                    findings.push({ kind: 'eds-mapping', where, expected: `0x${index.toString(16)}sub${sub} with PDOMapping=1`, got: `PDOMapping=${target.pdoMapping}` });
                }
            }
        }
    }
    return findings;
}

module.exports = { TypeSizes, readable, writable, readSections, defaultNumber, dictionaryEntries, structureFindings };

// The checks of the files' shape alone, without a node, for EDS and DCF
// files: node dictionary.js FILE...; one line per finding, as the judge
// prints them, and exit status 1 on any.
if (require.main === module) {
    const { Eds } = require('./canopen');
    let count = 0;
    for (const file of process.argv.slice(2)) {
        const findings = [];
        let eds = null;
        try {
            eds = Eds.fromFile(file);
        }
        catch (error) {
            findings.push({ kind: 'eds-read', where: '', expected: 'a file node-canopen reads', got: error.message });
        }
        findings.push(...structureFindings(readSections(file), eds));
        for (const f of findings) console.log(`FAIL [${f.kind}] ${file} ${f.where}: expected ${f.expected}, got ${f.got}`);
        count += findings.length;
    }
    console.log(`${count} findings`);
    process.exitCode = count ? 1 : 0;
}
