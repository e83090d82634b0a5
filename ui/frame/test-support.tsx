// The frame's tests of failing views: the main layout at a location, as if a connect had just
// succeeded, with every server request the views make failing and the expected error logs muted.
import { render } from '@testing-library/preact';
import { vi } from 'vitest';
import { api } from '../client/api-client';
import { appStore, initialFields } from '../store/app-store';
import { App } from './app';

export function renderConnectedAt(path: string) {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(api, 'request').mockRejectedValue(new Error('not served in this test'));
  history.replaceState(null, '', path);
  appStore.setState(initialFields());
  appStore.getState().setServer('http://127.0.0.1:8765');
  appStore.setState({ connected: true, serverInfo: {} });
  return render(<App />);
}
