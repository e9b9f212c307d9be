'use strict';
// A client of a socketcand server in raw mode, over TCP: it joins a bus
// (< open BUS >, < rawmode >), sends frames (< send ID LEN B0 ... >) and hands
// on every frame the server relays (< frame ID SECONDS.MICROS DATAHEX >) as
// node-canopen's messages, { id, data, len }, with the receive time.

const EventEmitter = require('events');
const net = require('net');

// Splits a byte stream into elements < ... >, however TCP cut it.
class ElementReader {
    constructor() {
        this.partial = '';
    }

    feed(text) {
        this.partial += text;
        const elements = [];
        for (;;) {
            const begin = this.partial.indexOf('<');
            if (begin < 0) {
                this.partial = '';
                break;
            }
            const end = this.partial.indexOf('>', begin);
            if (end < 0) {
                this.partial = this.partial.slice(begin);
                break;
            }
            elements.push(this.partial.slice(begin + 1, end).trim());
            this.partial = this.partial.slice(end + 1);
        }
        return elements;
    }
}

// `< frame 123 1700000000.123456 0102 >`: an id of eight hex digits is
// extended; the data is one word of hex digits, or none for no data.
function parseFrame(words) {
    const idText = words[1];
    const id = parseInt(idText, 16);
    const data = Buffer.from((words.slice(3).join('')), 'hex');
    // The server's time stamp, in ms: when the bus relayed the frame.
    const busTime = Number(words[2]) * 1000;
    return { id, data, len: data.length, extended: idText.length === 8, busTime };
}

function sendText({ id, data, extended }) {
    const bytes = Array.from(data || [], (b) => b.toString(16).padStart(2, '0').toUpperCase());
    const idText = id.toString(16).toUpperCase().padStart(extended ? 8 : 3, '0');
    return `< send ${idText} ${bytes.length} ${bytes.join(' ')} >`.replace('  >', ' >');
}

class SocketcandBus extends EventEmitter {
    constructor(socket) {
        super();
        this.socket = socket;
        this.reader = new ElementReader();
        this.sent = 0;
        this.received = 0;
        this.closed = false;
    }

    // Joins BUS on HOST:PORT; resolves once the server has switched to raw mode.
    static connect(host, port, bus = 'can0', timeoutMs = 5000) {
        return new Promise((resolve, reject) => {
            const socket = net.createConnection({ host, port });
            socket.setNoDelay(true);
            socket.setEncoding('latin1');
            const client = new SocketcandBus(socket);
            const steps = [
                ['hi', `< open ${bus} >`],
                ['ok', '< rawmode >'],
                ['ok', null],
            ];
            const timer = setTimeout(() => {
                socket.destroy();
                reject(new Error(`no socketcand handshake from ${host}:${port}`));
            }, timeoutMs);
            let ready = false;
            socket.on('error', (error) => {
                if (!ready) {
                    clearTimeout(timer);
                    reject(error);
                }
                else {
                    client.emit('error', error);
                }
            });
            socket.on('close', () => {
                client.closed = true;
                client.emit('close');
            });
            socket.on('data', (text) => {
                for (const element of client.reader.feed(text)) {
                    const words = element.split(/\s+/).filter((w) => w.length);
                    if (!ready) {
                        const [expected, reply] = steps.shift();
                        if (words[0] !== expected) {
                            clearTimeout(timer);
                            socket.destroy();
                            reject(new Error(`socketcand handshake: expected < ${expected} >, got < ${element} >`));
                            return;
                        }
                        if (reply) socket.write(reply);
                        if (steps.length === 0) {
                            ready = true;
                            clearTimeout(timer);
                            resolve(client);
                        }
                        continue;
                    }
                    if (words[0] === 'frame' && words.length >= 3) {
                        const message = parseFrame(words);
                        message.time = performance.now();
                        client.received += 1;
                        client.emit('message', message);
                    }
                    else if (words[0] === 'error') {
                        client.emit('busError', element);
                    }
                }
            });
        });
    }

    // node-canopen's message: { id, data }; `extended` for a 29-bit id.
    send(message) {
        if (this.closed) return;
        this.sent += 1;
        this.socket.write(sendText(message));
    }

    close() {
        this.closed = true;
        this.socket.end();
    }
}

module.exports = { SocketcandBus, ElementReader, sendText };
