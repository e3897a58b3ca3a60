// The layers of src/: each may import only the layers below it (see src/README.md).
import tsParser from '@typescript-eslint/parser';

const LAYERS = ['core', 'service', 'words', 'store', 'views'];
const UI_LIBRARIES = ['preact', 'preact/*', '@preact/*', 'lucide-preact'];
// The rules the page shares with the service live in the service's contract module; the core
// alone reads it, and nothing else of the service.
const SERVICE_CODE = '**/veldane-api/**';
const SHARED_RULES = '!**/veldane-api/contract.mjs';

function layerRule(layer) {
  const above = LAYERS.slice(LAYERS.indexOf(layer) + 1);
  const group = above.map((name) => `**/${name}/**`);
  group.push(SERVICE_CODE);
  if (layer === 'core') group.push(SHARED_RULES);
  // Views reach the service only through the store.
  if (layer === 'views') group.push('**/service/**');
  // The rules and the page's side of the service know no renderer.
  if (layer === 'core' || layer === 'service' || layer === 'words') group.push(...UI_LIBRARIES);
  return {
    files: [`src/${layer}/**/*.{ts,tsx}`],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ group, message: `${layer}/ imports only from the layers below it; of the service, only core/ reads contract.mjs.` }] }],
    },
  };
}

// The cleanup command runs without a page: it takes the rules, the service side and the words.
const commandRule = {
  files: ['cli/**/*.ts'],
  rules: {
    'no-restricted-imports': [
      'error',
      { patterns: [{ group: ['**/store/**', '**/views/**', ...UI_LIBRARIES], message: 'cli/ imports only core/, service/ and words/.' }] },
    ],
  },
};

export default [
  { files: ['src/**/*.{ts,tsx}', 'cli/**/*.ts'], languageOptions: { parser: tsParser } },
  ...LAYERS.map(layerRule),
  commandRule,
];
