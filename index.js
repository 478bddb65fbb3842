const addon = require('./build/sidlow-mcp-server.node');

// Named one by one, so that `import { init } from 'sidlow-mcp-server'` finds them.
exports.init = addon.init;
exports.stop = addon.stop;
exports.callTool = addon.callTool;
exports.listTools = addon.listTools;
