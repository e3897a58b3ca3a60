/**
 * The rules the page shares with the local API service, read from the service's own file so
 * the two never differ: id forms, limits, error codes and which of them pass. Vite bundles it.
 */
export * from '../../../resources/veldane-api/contract.mjs';
