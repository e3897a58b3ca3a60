declare module 'virtual:app-icon' {
  const url: string;
  export default url;
}
