'use strict';
// The simulated node's control protocol: one command a line, one answer a
// line. It stands in for the DALI side that fills the data array.

const net = require('net');

class Control {
    constructor(socket) {
        this.socket = socket;
        this.buffer = '';
        this.waiting = [];
        socket.setEncoding('latin1');
        socket.on('data', (text) => {
            this.buffer += text;
            for (let end = this.buffer.indexOf('\n'); end >= 0; end = this.buffer.indexOf('\n')) {
                const line = this.buffer.slice(0, end).replace(/\r$/, '');
                this.buffer = this.buffer.slice(end + 1);
                const next = this.waiting.shift();
                if (next) next.resolve(line);
            }
        });
        const fail = (error) => {
            for (const next of this.waiting.splice(0))
                next.reject(error);
        };
        socket.on('error', fail);
        socket.on('close', () => fail(new Error('control connection closed')));
    }

    static connect(port, host = '127.0.0.1') {
        return new Promise((resolve, reject) => {
            const socket = net.createConnection({ host, port }, () => resolve(new Control(socket)));
            socket.once('error', reject);
        });
    }

    // The answer line to `line`.
    command(line) {
        return new Promise((resolve, reject) => {
            this.waiting.push({ resolve, reject });
            this.socket.write(line + '\n');
        });
    }

    async ok(line) {
        const answer = await this.command(line);
        if (!answer.startsWith('ok')) throw new Error(`control "${line}": ${answer}`);
        return answer.slice(2).trim();
    }

    async get(position, count = 1) {
        const words = (await this.ok(`get ${position} ${count}`)).split(/\s+/).filter((w) => w);
        return Buffer.from(words.map((w) => parseInt(w, 16)));
    }

    async set(position, bytes) {
        const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0'));
        await this.ok(`set ${position} ${hex.join(' ')}`);
    }

    // { state: 'operational', node: 5 }
    async state() {
        const [state, node] = (await this.ok('state')).split(/\s+/);
        return { state, node: Number(node) };
    }

    close() {
        this.socket.end();
    }
}

module.exports = { Control };
