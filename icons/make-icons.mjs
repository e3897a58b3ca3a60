// Renders icon.svg to every icon file the shell and the interface use. Run it after editing the
// drawing (the renderers are the interface's dev packages, so `./dev setup` first):
//   node icons/make-icons.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../interface/package.json'));
const { Resvg } = require('@resvg/resvg-js');
const png2icons = require('png2icons');

const svg = readFileSync(join(here, 'icon.svg'));
const render = (size) => new Resvg(svg, { fitTo: { mode: 'width', value: size } }).render().asPng();

const outputs = { '32x32.png': 32, '128x128.png': 128, '128x128@2x.png': 256, 'icon.png': 1024 };
for (const [name, size] of Object.entries(outputs)) writeFileSync(join(here, name), render(size));

// The ICNS encoder scales down from the largest picture itself; 0 colours keeps full colour.
const icns = png2icons.createICNS(render(1024), png2icons.BICUBIC, 0);
if (!icns) throw new Error('png2icons could not encode icon.icns');
writeFileSync(join(here, 'icon.icns'), icns);
