import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, api } from '../../client/api-client';
import { appStore, initialFields } from '../../store/app-store';
import { Route, renderAt, settle, stubConfirm } from '../../test-support/render';
import { sampleText, thresholdText, variantText } from './profile-card';
import { SpeakersView } from './speakers-view';
import { profile } from './test-support';
import type { SpeakerProfile } from './types';

let stored: SpeakerProfile[];
let requests: { path: string; method: string }[];

beforeEach(() => {
  appStore.setState(initialFields());
  api.configure('http://127.0.0.1:1');
  stored = [];
  requests = [];
  vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
    const method = options?.method ?? 'GET';
    requests.push({ path, method });
    if (path === '/api/speakers/profiles' && method === 'GET') return stored;
    return undefined;
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  const view = renderAt(
    '/speakers',
    <Route path="/speakers">
      <SpeakersView />
    </Route>,
  );
  await settle();
  return view;
}

const changes = () => requests.filter((r) => r.method !== 'GET');
const card = (name: string) => screen.getAllByTestId('profile-card').find((c) => c.textContent?.includes(name))!;

describe('counts and badges', () => {
  it.each([
    [1, '1 sample'],
    [0, '0 samples'],
    [5, '5 samples'],
  ])('sample_count %j reads %j', (n, text) => {
    expect(sampleText(n)).toBe(text);
  });

  it.each([
    [undefined, null],
    [0, null],
    [1, '1 voice variant'],
    [3, '3 voice variants'],
  ])('sub_centroid_count %j reads %j', (n, text) => {
    expect(variantText(n)).toBe(text);
  });

  it.each([
    [0.5, 'Threshold: 0.50'],
    [0, 'Threshold: 0.00'],
    [0.875, 'Threshold: 0.88'],
    [null, null],
    [undefined, null],
  ])('threshold_override %j reads %j', (value, text) => {
    expect(thresholdText(value)).toBe(text);
  });

  it('shows them on the card, with the name as text', async () => {
    stored = [profile('p1', { name: '<b>Alice</b>', sample_count: 1, sub_centroid_count: 3, threshold_override: 0.5 })];
    await show();
    const c = card('Alice');
    expect(within(c).getByTestId('profile-name').textContent).toBe('<b>Alice</b>');
    expect(within(c).getByText('1 sample')).toBeTruthy();
    expect(within(c).getByText('3 voice variants')).toBeTruthy();
    expect(within(c).getByText('Threshold: 0.50')).toBeTruthy();
    expect(within(c).getByText('· Updated just now')).toBeTruthy();
  });
});

describe('list states', () => {
  it('draws a profile record that lacks its members', async () => {
    vi.mocked(api.request).mockResolvedValueOnce([{ id: 'bare', sample_count: 'many' }]);
    await show();
    expect(screen.getByTestId('profile-card').textContent).toContain('0 samples');
  });

  it('shows "Loading profiles..." until the refresh has answered, then the empty state', async () => {
    let answer!: (v: SpeakerProfile[]) => void;
    vi.mocked(api.request).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    renderAt(
      '/speakers',
      <Route path="/speakers">
        <SpeakersView />
      </Route>,
    );
    expect(screen.getByText('Loading profiles...')).toBeTruthy();
    await act(async () => answer([]));
    await settle();
    expect(screen.getByText('No speaker profiles yet')).toBeTruthy();
    expect(screen.getByText(/Complete a transcription and click the/).textContent).toBe(
      'Complete a transcription and click the + icon next to a speaker label to enroll their voice.',
    );
  });

  it('keeps the previous list when the refresh fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    appStore.setState({ profiles: [profile('p1', { name: 'Kept' })] });
    vi.mocked(api.request).mockRejectedValueOnce(new Error('HTTP 500'));
    await show();
    expect(screen.queryByText('Loading profiles...')).toBeNull();
    expect(card('Kept')).toBeTruthy();
  });
});

describe('rename', () => {
  async function startEdit(name: string) {
    fireEvent.click(within(card(name)).getByTitle('Rename'));
    return screen.getByLabelText('Profile name') as HTMLInputElement;
  }

  it('Enter sends the trimmed name percent-encoded, refreshes and leaves edit mode', async () => {
    stored = [profile('p1', { name: 'Alice' })];
    await show();
    const field = await startEdit('Alice');
    expect(field.value).toBe('Alice');
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: '  Tom & "Jerry" ' } });
    stored = [profile('p1', { name: 'Tom & "Jerry"' })];
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(changes()).toEqual([{ path: '/api/speakers/profiles/p1?name=Tom%20%26%20%22Jerry%22', method: 'PUT' }]);
    expect(screen.queryByLabelText('Profile name')).toBeNull();
    expect(screen.getByTestId('profile-name').textContent).toBe('Tom & "Jerry"');
  });

  it('the check button saves; spaces only send nothing and keep the edit open', async () => {
    stored = [profile('p1', { name: 'Alice' })];
    await show();
    const field = await startEdit('Alice');
    fireEvent.input(field, { target: { value: '   ' } });
    fireEvent.click(screen.getByLabelText('Save name'));
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(changes()).toEqual([]);
    expect(screen.getByLabelText('Profile name')).toBeTruthy();
    fireEvent.input(field, { target: { value: 'Alicia' } });
    fireEvent.click(screen.getByLabelText('Save name'));
    await settle();
    expect(changes()).toEqual([{ path: '/api/speakers/profiles/p1?name=Alicia', method: 'PUT' }]);
  });

  it('Escape and the cross leave edit mode without a request; one row edits at a time', async () => {
    stored = [profile('p1', { name: 'Alice' }), profile('p2', { name: 'Bob' })];
    await show();
    let field = await startEdit('Alice');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByLabelText('Profile name')).toBeNull();
    await startEdit('Alice');
    field = await startEdit('Bob');
    expect(screen.getAllByLabelText('Profile name')).toHaveLength(1);
    expect(field.value).toBe('Bob');
    fireEvent.click(screen.getByLabelText('Cancel'));
    expect(screen.queryByLabelText('Profile name')).toBeNull();
    expect(changes()).toEqual([]);
  });

  it('a refused rename is logged and shows the server message in the card, which stays in edit mode', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    stored = [profile('p1', { name: 'Alice' })];
    await show();
    const field = await startEdit('Alice');
    fireEvent.input(field, { target: { value: 'x'.repeat(101) } });
    vi.mocked(api.request).mockRejectedValueOnce(new ApiError('name must be at most 100 characters', 400));
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(logged).toHaveBeenCalledWith('Rename failed:', expect.any(Error));
    expect(within(screen.getByTestId('profile-card')).getByRole('alert').textContent).toContain(
      'name must be at most 100 characters',
    );
    expect((screen.getByLabelText('Profile name') as HTMLInputElement).value).toBe('x'.repeat(101));

    // Cancelling clears it; a new edit starts without it.
    fireEvent.keyDown(screen.getByLabelText('Profile name'), { key: 'Escape' });
    await startEdit('Alice');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('delete', () => {
  it('asks with the profile name; declining sends nothing, accepting deletes and refreshes', async () => {
    stored = [profile('p1', { name: 'Alice' })];
    await show();
    const confirm = stubConfirm(false);
    fireEvent.click(screen.getByTitle('Delete profile'));
    await settle();
    expect(confirm).toHaveBeenCalledWith('Delete speaker profile "Alice"? This cannot be undone.');
    expect(changes()).toEqual([]);

    stubConfirm(true);
    stored = [];
    const before = requests.length;
    fireEvent.click(screen.getByTitle('Delete profile'));
    await settle();
    expect(requests.slice(before)).toEqual([
      { path: '/api/speakers/profiles/p1', method: 'DELETE' },
      { path: '/api/speakers/profiles', method: 'GET' },
    ]);
    expect(screen.getByText('No speaker profiles yet')).toBeTruthy();
  });

  it('a refused delete is logged and the list stays', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    stored = [profile('p1', { name: 'Alice' })];
    await show();
    stubConfirm(true);
    vi.mocked(api.request).mockRejectedValueOnce(new Error('HTTP 500'));
    fireEvent.click(screen.getByTitle('Delete profile'));
    await settle();
    expect(logged).toHaveBeenCalledWith('Delete failed:', expect.any(Error));
    expect(card('Alice')).toBeTruthy();
  });
});
