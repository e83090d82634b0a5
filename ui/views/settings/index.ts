// The views of the settings domain, as the route table loads them.
export { SettingsView } from './settings-view';
