CREATE OR REPLACE function VOR4_GET_ITEM_NAME(QSID in NUMBER)
	return VARCHAR2
is
	-- ==========================================================================================
	-- VOR4_GET_ITEM_NAME
	-- Decodes the dimension and measure item lists of one query statistics row into its item key:
	-- entries "identifier,code" joined by full stops, the dimensions first (code always 0), then
	-- the measures with their aggregate codes, e.g. "100000,0.100005,1".
	-- A list is the hexadecimal text of its eight raw columns, cut into chunks of ten digits
	-- (five bytes). A chunk holds the item identifier in its upper 33 bits and, for a measure, the
	-- aggregate in its lower seven bits. A chunk of zeros is empty and skipped; the tenth empty
	-- chunk of a list ends that list.
	-- The key holds at most 1999 characters of entries; when an entry does not fit, "*" is
	-- appended and decoding stops. A missing row or a row without items gives null.
	-- ==========================================================================================

	-- the dimension list of the row, as upper case hexadecimal digits
	cursor dimensionList is
		select rawtohex(qs_dbmp0) || rawtohex(qs_dbmp1) || rawtohex(qs_dbmp2) || rawtohex(qs_dbmp3) ||
			rawtohex(qs_dbmp4) || rawtohex(qs_dbmp5) || rawtohex(qs_dbmp6) || rawtohex(qs_dbmp7)
		from vor4_qpp_stats
		where qs_id = QSID;

	-- the measure list of the row, likewise
	cursor measureList is
		select rawtohex(qs_mbmp0) || rawtohex(qs_mbmp1) || rawtohex(qs_mbmp2) || rawtohex(qs_mbmp3) ||
			rawtohex(qs_mbmp4) || rawtohex(qs_mbmp5) || rawtohex(qs_mbmp6) || rawtohex(qs_mbmp7)
		from vor4_qpp_stats
		where qs_id = QSID;

	hexList	VARCHAR2(4000);
	chunk	VARCHAR2(10);
	chunkValue	NUMBER;
	lowBits	NUMBER;
	itemId	BINARY_INTEGER;	-- identifiers run up to 2147483647
	aggCode	NUMBER;
	keyEntry	VARCHAR2(40);
	itemKey	VARCHAR2(2000);
	pos	NUMBER;
	emptyChunks	NUMBER;
	keyFull	BOOLEAN := FALSE;
begin
	itemKey := null;

	-- list 1 holds the dimensions, list 2 the measures
	for listNo in 1 .. 2 loop
		exit when keyFull;

		hexList := null;	-- a missing row leaves the list empty
		if listNo = 1 then
			open dimensionList;
			fetch dimensionList into hexList;
			close dimensionList;
		else
			open measureList;
			fetch measureList into hexList;
			close measureList;
		end if;

		emptyChunks := 0;	-- counted over the whole list, never reset
		pos := 0;
		loop
			pos := pos + 10;
			exit when pos = 4090;	-- at most 408 chunks per list

			-- the chunk of ten digits that ends at pos; beyond the end of the list it is null
			chunk := substr(hexList, pos - 9, 10);
			if chunk is not null and chunk <> '0000000000' then
				chunkValue := to_number(chunk, 'XXXXXXXXXX');
				itemId := trunc(chunkValue / 128);

				if listNo = 1 then
					aggCode := 0;	-- dimensions carry no aggregate
				else
					-- lower seven bits: high part a = L div 16, low part n = L mod 16
					lowBits := mod(chunkValue, 128);
					if trunc(lowBits / 16) = 0 then
						aggCode := round(mod(lowBits, 16) / 2);
					else
						aggCode := round((trunc(lowBits / 16) - 2) * 8 + mod(lowBits, 16) / 2);
					end if;
				end if;

				keyEntry := to_char(itemId) || ',' || to_char(aggCode);
				if itemKey is null then
					itemKey := keyEntry;
				elsif length(itemKey) + 1 + length(keyEntry) > 1999 then
					-- the entry does not fit: mark the key as cut and stop decoding
					itemKey := itemKey || '*';
					keyFull := TRUE;
					exit;
				else
					itemKey := itemKey || '.' || keyEntry;
				end if;
			else
				emptyChunks := emptyChunks + 1;
				exit when emptyChunks = 10;
			end if;
		end loop;
	end loop;

	return itemKey;
end VOR4_GET_ITEM_NAME;
