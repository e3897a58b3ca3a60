// The layers of src/: each may import only the layers below it (see src/README.md).
import tsParser from '@typescript-eslint/parser';

const LAYERS = ['core', 'service', 'words', 'store', 'views'];
const UI_LIBRARIES = ['preact', 'preact/*', '@preact/*', 'lucide-preact'];

function layerRule(layer) {
  const above = LAYERS.slice(LAYERS.indexOf(layer) + 1);
  const group = above.map((name) => `**/${name}/**`);
  // Views reach the service only through the store.
  if (layer === 'views') group.push('**/service/**');
  // The rules and the page's side of the service know no renderer.
  if (layer === 'core' || layer === 'service' || layer === 'words') group.push(...UI_LIBRARIES);
  return {
    files: [`src/${layer}/**/*.{ts,tsx}`],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ group, message: `${layer}/ imports only from the layers below it.` }] }],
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
