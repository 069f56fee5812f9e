// The cold-start baseline of the local cloud: one bare listener per service on the same ports
// (https where the service is https, with the cloud's certificate), each answering its health path.
import fs from "node:fs";
import http from "node:http";
import https from "node:https";

const { cert, key, services } = JSON.parse(process.argv[2]);
const tls = { cert: fs.readFileSync(cert), key: fs.readFileSync(key) };
const answer = (_req, res) => res.writeHead(200, { "content-type": "application/json" }).end('{"status":"ok"}');
for (const s of services) (s.tls ? https.createServer(tls, answer) : http.createServer(answer)).listen(s.port, "127.0.0.1");
