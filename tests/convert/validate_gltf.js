// node validate_gltf.js VALIDATOR_FOLDER FILE...: runs the Khronos glTF validator over each
// file (resolving .bin and image URIs beside it) and prints one JSON line per file with its
// error count and the first error messages.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.resolve(process.argv[2], 'node_modules', 'gltf-validator'));

async function validate(file) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        fs.readFile(path.join(path.dirname(file), decodeURIComponent(uri)), (error, data) =>
          error ? reject(error.toString()) : resolve(new Uint8Array(data)));
      }),
  });
  const errors = report.issues.messages.filter((m) => m.severity === 0);
  return {
    file,
    errors: report.issues.numErrors,
    warnings: report.issues.numWarnings,
    messages: errors.slice(0, 5).map((m) => `${m.code} ${m.pointer || ''}: ${m.message}`),
  };
}

(async () => {
  for (const file of process.argv.slice(3)) {
    let line;
    try {
      line = await validate(file);
    } catch (error) {
      line = { file, errors: -1, messages: [String(error)] };
    }
    process.stdout.write(JSON.stringify(line) + '\n');
  }
})();
